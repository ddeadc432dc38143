#pragma once

#include "assistant/ui/blocks/BlockViews.h"

#include <QPointer>

#include <memory>
#include <string>
#include <unordered_map>

class QColor;
class QIcon;
class QMenu;
class QPoint;
class QWidget;

namespace tamb {

// Drops the entries of a keyed cache not used since the last sweep (each
// dropped key is first handed to `dropped`) and clears the mark on the rest.
template <typename Map, typename Dropped = void (*)(const typename Map::key_type &)>
void sweepUnused(Map &map, Dropped dropped = [](const typename Map::key_type &) {})
{
    for (auto it = map.begin(); it != map.end();) {
        if (!it->second.used) {
            dropped(it->first);
            it = map.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

// Hosts the transcript's block views on its canvas: builds a row's view
// through the block dispatch, keeps it while the row's stamp (what it was
// built from) holds, keeps the rows' motion between rebuilds, and asks the
// canvas to paint again when a view's colours or motion move. Main thread.
class TranscriptBlockHost {
public:
    explicit TranscriptBlockHost(QWidget *canvas);
    ~TranscriptBlockHost();

    void setOpenActions(std::shared_ptr<const AssistantOpenActions> actions) { m_open = std::move(actions); }
    const std::shared_ptr<const AssistantOpenActions> &openActions() const { return m_open; }
    void setRelayout(std::function<void()> relayout) { m_relayout = std::move(relayout); }

    // The view of a row, or none where the canvas draws the block itself.
    std::shared_ptr<AssistantBlockView> view(const std::string &identity, const std::string &stamp, const MessageBlock &block,
                                             const ChatMessage &message, BlockViewContext context);
    // Forgets the views of rows not asked for since the last sweep, and the
    // motion (steps, finishes, sideways places) of rows that no longer
    // stand: a row's motion outlives its view while the row stands.
    void sweep(const std::function<bool(const std::string &row)> &rowStands);
    const BlockMotionStore &motion() const { return m_motion; }

    // Views built so far: a row whose stamp held is not built again.
    size_t builds() const { return m_builds; }

private:
    struct Held {
        std::string stamp;
        std::shared_ptr<AssistantBlockView> view;
        bool used = false;
    };
    QPointer<QWidget> m_canvas;
    std::shared_ptr<const AssistantOpenActions> m_open;
    std::function<void()> m_relayout;
    std::unordered_map<std::string, Held> m_views;
    BlockMotionStore m_motion;
    size_t m_builds = 0;
};

// A block menu entry's symbol at the menu's size, drawn in `ink`; none for
// an entry without one.
inline constexpr int blockMenuIconSize = 14;
QIcon blockMenuIcon(const std::string &symbol, const QColor &ink, double devicePixelRatio);

// Puts a block's entries into a text view's context menu: after its Copy
// item (the block's own "Copy" then reads "Copy Block"), or at the top
// with a separator after them when the menu has no Copy or `atTop` asks.
void mergeBlockMenuItems(QMenu &menu, const std::vector<BlockMenuItem> &items, bool atTop);
// Takes the editing items read-only text has no use for out of a text
// view's standard menu (cut, paste), then the separators left at its
// ends or doubled.
void stripStandardTextMenuItems(QMenu &menu);

// Opens a block's menu at a screen point, drawing the block's open state
// while it shows; false when the block has none. The menu runs its own
// event loop, in which the transcript may rebuild its rows or close: the
// view is held until the menu goes, and a parent that went is left alone.
bool execBlockMenu(std::shared_ptr<AssistantBlockView> view, QWidget *parent, const QPoint &globalPosition);

} // namespace tamb
