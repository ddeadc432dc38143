#pragma once

#include "foundation/TextRange.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tamb::syntax {

// Read access to a UTF-16 text, as tree-sitter's read callback wants it:
// the highlighter never holds the text itself. The editor's text storage
// satisfies it; tests use U16TextSource over a plain string.
class TextSource {
public:
    virtual ~TextSource() = default;
    virtual int64_t length() const = 0;
    // Copies range (inside 0…length) into out.
    virtual void copyCharacters(TextRange range, char16_t *out) const = 0;

    std::u16string substring(TextRange range) const;
    // The text of a range clipped to the text; empty when nothing is left.
    std::u16string clippedSubstring(TextRange range) const;
    std::u16string string() const { return substring({0, static_cast<std::ptrdiff_t>(length())}); }
};

// A UTF-16 text a source owns: a reader that keeps the source (a parse on
// another thread) keeps the text.
class OwnedU16TextSource final : public TextSource {
public:
    explicit OwnedU16TextSource(std::u16string text) : m_text(std::move(text)) {}
    int64_t length() const override { return static_cast<int64_t>(m_text.size()); }
    void copyCharacters(TextRange range, char16_t *out) const override;

private:
    std::u16string m_text;
};

class U16TextSource final : public TextSource {
public:
    explicit U16TextSource(std::u16string_view text) : m_text(text) {}
    int64_t length() const override { return static_cast<int64_t>(m_text.size()); }
    void copyCharacters(TextRange range, char16_t *out) const override;

private:
    std::u16string_view m_text;
};

} // namespace tamb::syntax
