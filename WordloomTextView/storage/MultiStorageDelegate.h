#pragma once

#include "WordloomTextView/storage/TextStorageDelegate.h"

#include <vector>

namespace wordloom {

// The one delegate a text storage can have, fanning its editing callbacks
// out to any number of listeners. Listeners are held weakly: one that goes
// away is skipped and dropped, without having to unregister. No listener may
// rely on being called before another.
class MultiStorageDelegate final : public TextStorageDelegate {
public:
    void addDelegate(TextStorageDelegate *delegate);
    void removeDelegate(TextStorageDelegate *delegate);
    std::size_t delegateCount() const;

    void textStorageWillProcessEditing(TextStorage &storage, const TextStorageEditing &editing) override;
    void textStorageDidProcessEditing(TextStorage &storage, const TextStorageEditing &editing) override;

private:
    std::vector<TextStorageDelegate *> liveDelegates();
    std::vector<WeakRef<TextStorageDelegate>> m_delegates;
};

} // namespace wordloom
