#pragma once

#include "assistant/ui/transcript/ProseFindEngine.h"
#include "foundation/Observable.h"

#include <QtCore/QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class MarkdownPreviewView;

// What the find bar searches in a rendered markdown preview: the groups
// the page shows, each as the exact text it shows, cached per text and
// render key; at most 5000 matches; a match revealed a third of the way
// down the part of the page the chrome leaves free; highlights painted at
// once and again on the next turn of the event loop. A press on the page
// hides the highlights while the bar stays open. Main thread.
class MarkdownPreviewFinder final : public ProseFindTarget, public std::enable_shared_from_this<MarkdownPreviewFinder> {
public:
    static constexpr const char *rowKey = "preview";
    static constexpr std::size_t matchCap = 5000;
    static constexpr double revealMargin = 24;

    // The document's markdown as shown now.
    std::function<std::string()> source = [] { return std::string(); };
    // The settings the shown text depends on (size, appearance, theme, folder).
    std::string renderKey;
    // The page searched, revealed and painted; none until it is shown.
    QPointer<MarkdownPreviewView> view;
    // How much of the top of the page the pane's chrome covers.
    double chromeTop = 0;
    std::weak_ptr<ProseFindEngine> engine;

    // The segments of the shown text, built once per text and render key.
    const std::vector<ProseSegment> &segments();
    // How many times they were built.
    std::size_t segmentBuilds() const { return m_builds; }
    // The matches of a query, found at once.
    ProseFindAnswer search(const ProseQuery &query);
    // Where a match lies on the page; none when its segment is unknown or
    // its range no longer fits the text shown.
    std::optional<QRectF> matchRect(const ProseMatch &match) const;
    // The scroll offset that reveals a rectangle of the page: unchanged when
    // it shows clear of the chrome and the margins.
    static double revealOffset(const QRectF &target, double offset, double clipHeight, double documentHeight, double chromeTop);
    // Hides the highlights (the bar stays open): a press on the page.
    void pagePressed();
    // From now on a press on the page's text, as the text gesture
    // announces it, hides the highlights; presses in other text views are
    // ignored. Once; the observation ends with the finder.
    void watchTextGestures();
    // Puts the keys in the page, trying again every 0.02 s while it is not
    // in a window, `retries` more times.
    void focusText(int retries);

    // ProseFindTarget.
    void matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done) override;
    void reveal(const ProseMatch &match) override;
    void repaintFindHighlights() override;
    std::optional<std::string> selectedText() const override;
    void focusText() override { focusText(5); }

    bool repaintScheduled() const { return m_repaintScheduled; }

private:
    void repaint();

    std::optional<std::string> m_cachedKey;
    std::vector<ProseSegment> m_cached;
    std::size_t m_builds = 0;
    bool m_repaintScheduled = false;
    Connection m_textGestures;
};

} // namespace tamb
