#pragma once

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/transcript/ProseFindEngine.h"
#include "assistant/ui/transcript/MessageBlock.h"
#include "foundation/Date.h"
#include "richtext/RichColor.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tamb {

class ChatMessage;
class RichTextLayout;
struct AssistantOpenActions;

// One entry of a block's context menu: a plain action, a toggle shown
// checked while on, a separator, or a submenu.
struct BlockMenuItem {
    enum class Kind { Plain, Toggle, Separator, Submenu };
    Kind kind = Kind::Plain;
    QString title;
    std::string symbol;
    bool checked = false;
    std::function<void()> action;
    std::vector<BlockMenuItem> children;

    static BlockMenuItem plain(QString title, std::string symbol, std::function<void()> action)
    {
        return {Kind::Plain, std::move(title), std::move(symbol), false, std::move(action), {}};
    }
    static BlockMenuItem toggle(QString title, std::string symbol, bool on, std::function<void()> action)
    {
        return {Kind::Toggle, std::move(title), std::move(symbol), on, std::move(action), {}};
    }
    static BlockMenuItem separator() { return {Kind::Separator, {}, {}, false, {}, {}}; }
};

// "stepInk<x>": the ink of a tool step's header at opacity `x` (1.0 a step
// in flight, 0.6 resting, 0.75 a lifted subtitle, 0.45 a resting one):
// black or white at x of the label colour's alpha, 30 % towards the
// theme's plain text. One object per name and theme.
RichColor stepInk(double opacity);
// The variant's name, "stepInk1.0", "stepInk0.45".
std::string stepInkName(double opacity);

// What a block's view reads besides its block: the appearance, the body
// size, the detail level, the row that hosts it, and how to ask for a
// repaint when something it waits for (colours off the main thread, a
// finishing step) lands.
struct BlockViewContext {
    bool dark = false;
    double bodySize = 12;
    TranscriptMode mode = TranscriptMode::Normal;
    // The row's key in the transcript (the host's own name for the view
    // when none is given): what the view's motion is kept under.
    std::string rowIdentity;
    // The disclosure scope: "m" and the message's id, then "|g" and the
    // group's ordinal for a member of a group. The view's card and code-wrap
    // keys are made within it.
    std::string scope;
    // The card's id within the scope; empty for a block that is no card.
    std::string stateID;
    // Called with the new state after the row's view folds, opens or wraps:
    // the transcript measures the row again and, when something opened,
    // holds its following a moment so the opening does not pull the view.
    std::function<void(bool)> releaseScrollFollow;
    std::string messageID;
    // The card's state while the disclosure store holds none under
    // `disclosureKey`: its automatic state (or a bubble's fold, which the
    // store does not keep). Views ask `isExpanded()`.
    bool expanded = false;
    // The card's key in the disclosure store; empty for a block whose
    // state the store does not decide.
    std::string disclosureKey;
    // The card's state: the store's under its key, else `expanded`.
    bool isExpanded() const;
    // A member of an open group: its place in the group's box. An open
    // member shows its body inside that box, under its header.
    std::optional<GroupBoxPosition> groupBox;
    bool streaming = false;
    // The row is a card's body alone, under the card's header row: a
    // sub-agent's report.
    bool cardContent = false;
    int blockIndex = 0;
    std::function<void()> repaint;
    // Measures the rows again (a block changed its height).
    std::function<void()> relayout;
    // How the wrap choice of the view's code body is set, under its wrap
    // key: the transcript stores it and lays its rows out again. None: the
    // view keeps its own choice.
    std::function<void(const std::string &wrapKey, bool wrapped)> setWrapped;
    // Folds and unfolds the user's bubble.
    std::function<void()> toggleBubble;
    // The width a user's bubble counts its wrapped lines in to decide its
    // fold (the column less its margins); none: the default column counts.
    std::optional<double> bubbleFoldWidth;
    std::shared_ptr<const AssistantOpenActions> open;
    // The clock rows that show times compare with; the wall clock when empty.
    std::function<Date()> now;
    // The chat's find engine and the row's key: the view draws the matches
    // of its segments.
    ProseFindRow find;
    Date currentDate() const;
    // The card's key in the disclosure store: "<scope>|<card>|block".
    std::string cardKey() const;
    // The wrap key of the view's code body: an open member's body under its
    // card's key; a call's output as code block `blockIndex` of the scope.
    std::string wrapKey() const;
    double proseSize() const { return bodySize + 2; }
    double proseLineSpacing() const { return (bodySize + 2) * 0.32; }
};

// The view of one transcript block, drawn on the transcript's canvas: it
// measures itself in a width, paints in the box the row gives it, and
// offers its block menu. The canvas measures and paints with the same
// layout, so a height is the height of the ink.
class AssistantBlockView {
public:
    virtual ~AssistantBlockView() = default;
    virtual double height(double width) = 0;
    virtual void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) = 0;
    // The block menu; empty: the row's own menu.
    virtual std::vector<BlockMenuItem> menuItems() { return {}; }
    // Where in the box a secondary click came, before the menu is asked
    // for: a block whose parts have menus of their own (a notice's code
    // blocks) answers for the part under it.
    virtual void aimMenu(QPointF) {}
    // A click at a point of the box; true when the block took it.
    virtual bool click(QPointF) { return false; }
    // Whether a point of the box lies on one of the block's buttons (the
    // pointer shows a link hand there), and the button's tooltip.
    virtual bool onButton(QPointF) const { return false; }
    virtual std::optional<QString> toolTip(QPointF) const { return std::nullopt; }
    // Whether a click anywhere on the block opens or closes its card.
    virtual bool isDisclosureHeader() const { return false; }
    // The part of a disclosure header a click opens or closes the card from
    // (its chevron, symbol, title, subtitle, counts and chip), in the box of
    // the block laid out at `width`; none for a block that is no header.
    virtual std::optional<QRectF> disclosureTitleBox(double) const { return std::nullopt; }
    // Whether the block moves on its own (a shimmer, an eased finish).
    virtual bool animating() const { return false; }
    // The plain text the view shows, for tests and copying.
    virtual QString plainText() const = 0;
    // The pieces of text find searches, in reading order, each under an id
    // stable within the block; a view that draws its matches finds them
    // again under the same id. By default its plain text, unmarked.
    virtual std::vector<ProseSegment> findSegments() const;
    // Where a segment lies in the block laid out at `width`, for revealing
    // a match in it; none when the view does not say.
    virtual std::optional<QRectF> segmentRect(const std::string &, double) { return std::nullopt; }
    // The text the view offers to the canvas's selection (drag, Shift-click,
    // copy), in reading order; empty: none. Its offsets are UTF-16 units.
    virtual QString selectableText() const { return {}; }
    // The offset nearest a point of the box, and the box rectangles of a range.
    virtual int selectionOffsetAt(QPointF) const { return 0; }
    virtual std::vector<QRectF> selectionRects(int, int) const { return {}; }
    // What the block is and its first line ("code x", "closed Build",
    // "bubble Fix it"), for tests and diagnostics.
    virtual std::string describe() const = 0;
    // A body that scrolls sideways (unwrapped code): how far it reaches
    // past what it shows, at a point of the box laid out as last measured
    // (0: nothing to scroll there), and a move by `delta` points, true when
    // it moved. The canvas routes sideways wheel travel here.
    virtual double sidewaysRoom(QPointF) const { return 0; }
    virtual bool scrollSideways(double) { return false; }
    // While the block menu is open the view draws its open state.
    void setMenuOpen(bool open) { m_menuOpen = open; }
    bool menuOpen() const { return m_menuOpen; }
    // The view folded, opened or wrapped something: its row's follow
    // release (from the context it was made with) hears the new state.
    void setReleaseScrollFollow(std::function<void(bool)> release) { m_releaseScrollFollow = std::move(release); }
    void toggled(bool state) const
    {
        if (m_releaseScrollFollow) m_releaseScrollFollow(state);
    }

protected:
    bool m_menuOpen = false;

private:
    std::function<void(bool)> m_releaseScrollFollow;
};

// Paints laid-out assistant text with the decorations it carries for its
// drawer: line washes from `washLeft` to `washRight` behind the text, code
// plates, quote bars, list bullets and line numbers in their hanging indent.
void paintAssistantText(QPainter &painter, const RichTextLayout &layout, QPointF origin, const QRectF &clip, double washLeft, double washRight);

} // namespace tamb
