#pragma once

#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/layout/AttributedText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace wordloom {

class TextStorage;

// The text of a very long unwrapped line, as the stretches of its deferred
// pieces read it when they are shaped: a copy of its own (an override
// string, marked text), or the text storage itself at the line's start.
// Read from the storage, the line costs no copy of its millions of units;
// the layout manager carries `lineStart` and `revision` over every edit
// that leaves the line's text as it was, and an edit it could not carry
// leaves the text unreadable (nothing is shaped from it) until the line,
// which such an edit marks for layout, is typeset again.
class DeferredLineText {
public:
    explicit DeferredLineText(std::shared_ptr<const AttributedText> copy);
    DeferredLineText(const TextStorage &storage, TextRange lineRange);

    TextOffset length() const { return m_length; }
    const BaseTextAttributes &base() const { return m_base; }
    bool readsStorage() const { return !m_copy; }
    // Where the line starts in the storage (as carried over the edits).
    TextOffset lineStart() const { return m_lineStart; }

    // The attributed text of the line-relative `range`; nothing when the
    // storage went or changed in a way not carried over.
    std::optional<AttributedText> substring(TextRange range) const;
    // The composed character sequence at the line-relative `index`.
    TextRange composedCharacterRange(TextOffset index) const;
    // Calls `visit` with the units of the line-relative `range` in order,
    // in contiguous pieces: UTF-16, or ASCII bytes a unit each.
    void forEachPiece(TextRange range, const std::function<void(std::u16string_view, std::string_view)> &visit) const;

    // Carries the line over an edit that replaced the old-text range
    // `removed` by `insertedLength` units: moved when the edit lies wholly
    // before the line, kept when wholly after its line feed; else the line
    // is unreadable from now on and the answer is false.
    bool carryOverEdit(TextRange removed, TextOffset insertedLength);
    // An edit inside the line (no line break inserted, its line ending
    // untouched), with the storage already
    // holding the text after it: the line now reads the edited text, and
    // the answer is the edit's line-relative place. Anything else is
    // carried as carryOverEdit carries it, and the answer is nothing.
    std::optional<TextOffset> carryEditInside(TextRange removed, TextOffset insertedLength, bool &carried);
    // Lays `overrides` over the attributes of the line-relative `range`
    // (values in `overrides` win), as marked text adds its underline.
    void addAttributes(TextRange range, const TextAttributes &overrides);
    // The line's text is not to be read again (its layout could not follow
    // an edit carried inside it).
    void lose() { m_lost = true; }
    // After the edits of a transaction were carried over: the storage's
    // text as it is now is the one the line reads.
    void acceptRevision(std::uint64_t revision);

private:
    const TextStorage *readableStorage() const;

    std::shared_ptr<const AttributedText> m_copy;
    WeakRef<const TextStorage> m_storage;
    std::uint64_t m_revision = 0;
    bool m_lost = false;
    TextOffset m_lineStart = 0;
    TextOffset m_length = 0;
    BaseTextAttributes m_base;
    bool m_endsWithLineFeed = false;
    TextOffset m_endingLength = 0; // LF or CR: 1, CR LF: 2
    std::vector<AttributeSpan> m_spans; // line-relative, sorted
};

} // namespace wordloom
