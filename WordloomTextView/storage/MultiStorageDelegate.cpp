/*
 * Passes each editing callback on to a list of weakly held listeners. Both callbacks walk a copy
 * of the list, since a listener may change the original while it runs, and then prune the entries
 * whose listener is gone. Adding and removing work on the list itself and so take effect from the
 * next callback.
 */
#include "WordloomTextView/storage/MultiStorageDelegate.h"

#include <algorithm>

namespace wordloom {

void MultiStorageDelegate::addDelegate(TextStorageDelegate *delegate)
{
    if (!delegate)
        return;
    // A listener added twice is kept once, so it hears each callback once.
    for (const auto &existing : m_delegates) {
        if (existing.get() == delegate)
            return;
    }
    m_delegates.emplace_back(delegate);
}

void MultiStorageDelegate::removeDelegate(TextStorageDelegate *delegate)
{
    // Dead entries go along with the one asked for, so passing null only prunes.
    std::erase_if(m_delegates, [&](const WeakRef<TextStorageDelegate> &ref) { return !ref.get() || ref.get() == delegate; });
}

std::size_t MultiStorageDelegate::delegateCount() const
{
    // Counts live listeners only, as dead entries can stay in the list until the next prune.
    return std::size_t(std::count_if(m_delegates.begin(), m_delegates.end(), [](const auto &ref) { return ref.get() != nullptr; }));
}

std::vector<TextStorageDelegate *> MultiStorageDelegate::liveDelegates()
{
    std::erase_if(m_delegates, [](const WeakRef<TextStorageDelegate> &ref) { return !ref.get(); });
    std::vector<TextStorageDelegate *> live;
    for (const auto &ref : m_delegates)
        live.push_back(ref.get());
    return live;
}

void MultiStorageDelegate::textStorageWillProcessEditing(TextStorage &storage, const TextStorageEditing &editing)
{
    // A snapshot, and each listener checked again before its call, so one
    // listener removing or releasing another is safe.
    const std::vector<WeakRef<TextStorageDelegate>> snapshot = m_delegates;
    for (const auto &ref : snapshot) {
        if (TextStorageDelegate *delegate = ref.get())
            delegate->textStorageWillProcessEditing(storage, editing);
    }
    // Called for its pruning alone; the returned list is not needed.
    liveDelegates();
}

void MultiStorageDelegate::textStorageDidProcessEditing(TextStorage &storage, const TextStorageEditing &editing)
{
    // Copied afresh, so a listener added during the will-process callback already hears this one.
    const std::vector<WeakRef<TextStorageDelegate>> snapshot = m_delegates;
    for (const auto &ref : snapshot) {
        if (TextStorageDelegate *delegate = ref.get())
            delegate->textStorageDidProcessEditing(storage, editing);
    }
    liveDelegates();
}

} // namespace wordloom
