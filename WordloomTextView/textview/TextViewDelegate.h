#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"

#include <string>

namespace wordloom {

class TextView;

// The host of a text view approves and observes its edits. Every call is
// made from the one replacement path with the edit's range clamped to the
// document. Held weakly.
class TextViewDelegate : public WeaklyReferenced {
public:
    virtual ~TextViewDelegate() = default;

    // Just before the storage changes.
    virtual void textViewWillReplaceContents(TextView &, TextRange, const std::u16string &) {}
    // Just after the storage changed and the selections were adjusted.
    virtual void textViewDidReplaceContents(TextView &, TextRange, const std::u16string &) {}
    // Asked before each edit; false skips that edit.
    virtual bool textViewShouldReplaceContents(TextView &, TextRange, const std::u16string &) { return true; }
};

} // namespace wordloom
