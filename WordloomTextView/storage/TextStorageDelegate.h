#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"

#include <cstdint>
#include <vector>

namespace wordloom {

class TextStorage;

// What an editing transaction changed. The values match the platform text
// storage's flags: attributes 1, characters 2.
enum EditedMask : std::uint8_t {
    editedAttributes = 1,
    editedCharacters = 2,
};

// One primitive replacement: `oldRange` in the text as it was just before
// this replacement, replaced by `newLength` units. Consumers that need exact
// deltas (an incremental parser) read these; the union fields below are what
// a line layout needs.
struct TextEdit {
    TextRange oldRange;
    TextOffset newLength = 0;

    TextOffset delta() const { return newLength - oldRange.length; }
    TextRange newRange() const { return {oldRange.location, newLength}; }
    friend bool operator==(const TextEdit &, const TextEdit &) = default;
};

// The summary of one editing transaction, handed to the delegate when the
// outermost endEditing() (or a lone edit) processes it.
struct TextStorageEditing {
    std::uint8_t mask = 0;          // EditedMask bits
    TextRange editedRange;          // in the new text: every changed unit lies inside
    TextOffset changeInLength = 0;  // new length - old length
    const std::vector<TextEdit> *edits = nullptr; // character edits, in the order applied
    std::uint64_t revision = 0;     // the storage's revision after the transaction

    bool hasCharacterEdits() const { return mask & editedCharacters; }
    bool hasAttributeEdits() const { return mask & editedAttributes; }
};

// The one delegate of a text storage (a MultiStorageDelegate fans it out).
// Held weakly: a delegate that goes away is no longer called.
class TextStorageDelegate : public WeaklyReferenced {
public:
    virtual ~TextStorageDelegate();

    virtual void textStorageWillProcessEditing(TextStorage &storage, const TextStorageEditing &editing);
    virtual void textStorageDidProcessEditing(TextStorage &storage, const TextStorageEditing &editing);
};

} // namespace wordloom
