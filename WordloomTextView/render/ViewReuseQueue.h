#pragma once

#include <QRectF>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wordloom {

// A pool of views keyed by an identifier. A view is either in use (in
// usedViews, visible), spare (in queuedViews: hidden, zero frame, still in
// its host) or gone. The queue owns its views. `View` offers
// prepareForReuse(), setHidden(bool), setFrame(QRectF) and
// removeFromSuperview(). Main thread only.
template <typename View, typename Key>
class ViewReuseQueue {
public:
    static constexpr std::size_t kMaxSpareViews = 128;

    std::deque<std::unique_ptr<View>> queuedViews;
    std::unordered_map<Key, std::unique_ptr<View>> usedViews;

    ViewReuseQueue() = default;
    ViewReuseQueue(const ViewReuseQueue &) = delete;
    ViewReuseQueue &operator=(const ViewReuseQueue &) = delete;

    // The view in use for `key`, unchanged; else the oldest spare view or a
    // new one from `createView`, prepared for reuse and shown.
    View *getOrCreateView(const Key &key, const std::function<std::unique_ptr<View>()> &createView)
    {
        if (View *existing = getView(key))
            return existing;
        std::unique_ptr<View> view;
        if (!queuedViews.empty()) {
            view = std::move(queuedViews.front());
            queuedViews.pop_front();
        } else {
            view = createView();
        }
        view->prepareForReuse();
        view->setHidden(false);
        View *raw = view.get();
        usedViews[key] = std::move(view);
        return raw;
    }

    View *getView(const Key &key) const
    {
        const auto found = usedViews.find(key);
        return found == usedViews.end() ? nullptr : found->second.get();
    }

    // The smaller of the number of views in use and 128.
    std::size_t maxQueuedViews() const { return std::min(usedViews.size(), kMaxSpareViews); }

    // Gives the key's view back: parked while there are fewer spare views
    // than maxQueuedViews(), else dropped.
    void enqueueView(const Key &key)
    {
        const auto found = usedViews.find(key);
        if (found == usedViews.end())
            return;
        if (queuedViews.size() < maxQueuedViews()) {
            std::unique_ptr<View> view = std::move(found->second);
            view->setFrame(QRectF());
            view->setHidden(true);
            queuedViews.push_back(std::move(view));
        } else {
            found->second->removeFromSuperview();
        }
        usedViews.erase(found);
    }

    void enqueueViews(const std::unordered_set<Key> &keys)
    {
        for (const Key &key : keys)
            enqueueView(key);
    }

    void enqueueViewsNotIn(const std::unordered_set<Key> &keep)
    {
        std::vector<Key> keys;
        keys.reserve(usedViews.size());
        for (const auto &entry : usedViews) {
            if (!keep.contains(entry.first))
                keys.push_back(entry.first);
        }
        for (const Key &key : keys)
            enqueueView(key);
    }

    void removeAll()
    {
        queuedViews.clear();
        usedViews.clear();
    }
};

} // namespace wordloom
