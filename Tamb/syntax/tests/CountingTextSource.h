/*
 * Forwards to a text source and adds up the length of each range copied, repeats included, so a
 * test can bound what a search reads.
 */
#pragma once

#include "syntax/TextSource.h"

#include <cstdint>
#include <string_view>

namespace tamb::syntaxtest {

// A text that counts the units read from it.
class CountingTextSource final : public syntax::TextSource {
public:
    explicit CountingTextSource(std::u16string_view text) : m_text(text) {}
    int64_t length() const override { return m_text.length(); }
    void copyCharacters(TextRange range, char16_t *out) const override
    {
        read += range.length;
        m_text.copyCharacters(range, out);
    }
    // Mutable because copying is const.
    mutable int64_t read = 0;

private:
    syntax::U16TextSource m_text;
};

} // namespace tamb::syntaxtest
