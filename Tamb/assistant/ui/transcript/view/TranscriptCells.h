#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assistant/ui/transcript/MessageBlock.h"
#include "assistant/ui/transcript/view/CanvasRow.h"


namespace tamb {

class AssistantBlockView;

// Text measurements the canvas and the block views share. Each table is
// process-wide and main-thread only, and is emptied whole before it would
// hold a 513th entry, so a label or a title is measured once.
// The face of a small label (a card's kind chip): the medium system face.
QFont measuredLabelFont(double fontSize);
// A small label's box: the text in that face with 6 points of room on
// each side and 1 above and below, (ceil(width) + 12, ceil(height) + 2).
QSizeF measuredLabelSize(const QString &text, double fontSize);
// A line of text in one face, not wrapped: (ceil(width) + 1, height).
QSizeF measuredAttributedSize(const QString &text, const QFont &font);
// What that table keys the line by: the text, then for its one run "|",
// its start (0), and ":"-separated the face, the size, the kerning and an
// attachment's width (0), each number with its fraction ("13.0").
QString measuredAttributedKey(const QString &text, const QFont &font);
inline constexpr size_t measuredSizeTableLimit = 512;
// The alpha of the desktop's label colour in the dark or the light
// appearance, kept per appearance until the desktop's colours change.
double labelColorAlpha(bool dark);
// White (dark) or black at `factor` times that alpha: the canvas's faint
// strokes and glyphs.
QColor labelTint(bool dark, double factor);
size_t measuredLabelCount();
size_t measuredAttributedCount();

// Tells its owner the height of what it watches: once when first shown a
// height, then whenever that height changes. Main thread.
class HeightReporter {
public:
    explicit HeightReporter(std::function<void(double)> report = {})
        : m_report(std::move(report))
    {
    }
    void setReport(std::function<void(double)> report)
    {
        m_report = std::move(report);
        m_last.reset();
    }
    void observe(double height)
    {
        if (m_last && *m_last == height) return;
        m_last = height;
        if (m_report) m_report(height);
    }

private:
    std::function<void(double)> m_report;
    std::optional<double> m_last;
};

// The live cells laid over the transcript's canvas where a row needs a view
// of its own. The canvas keeps every row's hit tests (clicks, selection,
// menus, tooltips run through the one feed), so a cell takes the mouse only
// where it has a control of its own.
class TranscriptRowCellBase : public QWidget {
public:
    explicit TranscriptRowCellBase(QWidget *parent = nullptr);
    const std::string &rowKey() const { return m_rowKey; }
    // How opaque the cell draws, 0 to 1. A cell at 0 stands on the canvas
    // laid out at its row (it measures and reports its height) but shows
    // nothing, so it can be put in place before it is revealed.
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);

protected:
    virtual void alphaChanged() {}
    std::string m_rowKey;

private:
    double m_alpha = 1;
};

// The outline of a grouped box over one member row, drawn as the canvas
// draws it round the group's header rows: `leading` and `trailing` in from
// the row's sides, from `topGap` down. It never takes the mouse, and shows
// as much as the cell it stands in.
class GroupBoxChromeView : public QWidget {
public:
    explicit GroupBoxChromeView(QWidget *parent);
    // True when something changed (and it is drawn again).
    bool set(GroupBoxPosition position, double leading, double trailing, double topGap);
    GroupBoxPosition position() const { return m_position; }
    double leading() const { return m_leading; }
    double trailing() const { return m_trailing; }
    double topGap() const { return m_topGap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GroupBoxPosition m_position = GroupBoxPosition::Only;
    double m_leading = 0;
    double m_trailing = 0;
    double m_topGap = 0;
};

class TranscriptCell;

// The cell's hosting view: the block view installed in the cell paints
// here, from the cell's left edge across the width it is laid out in and
// down the cell's height. Under the grouped box's outline; never takes the
// mouse (the canvas keeps the row's hit tests).
class TranscriptCellHost : public QWidget {
public:
    explicit TranscriptCellHost(TranscriptCell *cell);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TranscriptCell *m_cell;
};

// Shows one block row's view: the view paints in the cell's host, over the
// canvas, and the cell reports the height the view wants at its width.
class TranscriptCell : public TranscriptRowCellBase {
public:
    explicit TranscriptCell(QWidget *parent = nullptr);

    void setRowKey(std::string key) { m_rowKey = std::move(key); }
    // The width the view is laid out in; 0 or less: the cell's width.
    void setContentWidth(double width);
    double contentWidth() const { return m_contentWidth; }
    // The view, with the room above it and its indent inside the cell. A
    // cell not shown keeps it as its pending root (the last one given) and
    // installs it in its host once it shows, so a view is laid out and
    // measured only where it can be seen.
    void setRoot(CanvasRow::Block block);
    // The view the row shows: the pending one, else the one installed.
    const CanvasRow::Block &rootBlock() const { return m_pendingRoot ? *m_pendingRoot : m_block; }
    const std::shared_ptr<AssistantBlockView> &root() const { return rootBlock().view; }
    const std::optional<CanvasRow::Block> &pendingRoot() const { return m_pendingRoot; }
    // The view the host paints.
    const CanvasRow::Block &installedRoot() const { return m_block; }
    TranscriptCellHost *host() const { return m_host; }
    double rootGap() const { return rootBlock().gap; }
    double rootIndent() const { return rootBlock().indent; }
    // Or a widget of its own (a queued message, "Resume") in place of a
    // view: it lies over the canvas beside the cell, above it, so that it
    // takes its own clicks and may be drawn moved off its row (a drag
    // opening a gap), and follows the cell. `top` is the room above it;
    // `height` gives its height at a width; `place` frames it in the box
    // the cell gives it (canvas coordinates). The cell owns the widget.
    struct Content {
        double top = 0;
        std::function<double(double width)> height;
        std::function<void(QWidget &widget, const QRect &box)> place;
        // What the content was made from: the same stamp needs no new one.
        std::string stamp;
    };
    void setWidget(QWidget *widget, Content content);
    // The height a cell with that content wants at a width.
    static double contentHeight(const Content &content, double width)
    {
        return content.top + (content.height ? content.height(width) : 0);
    }
    QWidget *widget() const { return m_widget.data(); }
    const std::string &contentStamp() const { return m_content.stamp; }
    // Puts the row in a grouped box (its outline a view of its own over
    // the row, from `topGap` down) or takes it out.
    void setGroupBox(std::optional<GroupBoxPosition> position, double topGap);
    const std::optional<GroupBoxPosition> &groupBox() const { return m_groupBox; }
    GroupBoxChromeView *groupChrome() const { return m_groupChrome; }
    // Where the cell's height reports go (replacing the last receiver),
    // and the measuring generation that receiver was made in.
    HeightReporter &heights() { return m_heights; }
    int64_t reportGeneration = -1;
    // The height the row wants: its gap and the view's height at the width.
    double wantedHeight() const;

    ~TranscriptCell() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    void alphaChanged() override;

private:
    friend class TranscriptCellHost;
    double laidWidth() const;
    void install(CanvasRow::Block block);
    void placeHost();
    void placeWidget();
    void dropWidget();
    TranscriptCellHost *m_host;
    QPointer<QWidget> m_widget;
    Content m_content;
    CanvasRow::Block m_block;
    std::optional<CanvasRow::Block> m_pendingRoot;
    double m_contentWidth = 0;
    std::optional<GroupBoxPosition> m_groupBox;
    GroupBoxChromeView *m_groupChrome = nullptr;
    HeightReporter m_heights;
};

// The transcript's viewport, behind its canvas: the transcript's
// background. The canvas passes on the presses no row takes (below the
// last row, beside a header's title, past the status glyph, on a row
// without text), and so does a live cell; such a left press first
// activates the chat's pane, then gives the keyboard to the composer.
// The scroll area hands its viewport's presses to `backgroundPressed`.
class TranscriptClipView : public QWidget {
public:
    explicit TranscriptClipView(QWidget *parent = nullptr);
    std::function<void()> onBackgroundClick;
    std::function<void()> onBackgroundActivate;
    void backgroundPressed();
};

} // namespace tamb
