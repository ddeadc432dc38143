#pragma once

#include "foundation/CursorProviding.h"
#include "git/GitBlame.h"

#include "WordloomTextView/events/EngineSignal.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordloom {
class TextView;
}

namespace tamb {

class Clock;
class DefaultsStore;
class WorkItem;

// The inline blame column at the right edge of a document editor: every run
// of consecutive lines last changed by one commit is labelled with the
// commit's age, its author's first name and its summary, continued on the
// run's further rows by the rest of the summary and the message body. Lines
// not committed yet read "Not committed"; a run holding a caret is drawn
// emphasised.
//
// The column is a child of the text view (the scroll area) laid over the
// right edge of its viewport; it paints in document coordinates (the text
// view's line positions), so it moves with the text vertically and stays
// put sideways. Its width comes from a drag of its left edge, the stored
// "inlineBlameWidth", or the editor font size; the owner keeps the text
// clear of it whenever `onWidthChange` fires. Resting the pointer on a
// committed line shows that commit's card, while the window is the active
// one; clicking the line hands the commit to `onOpenCommit`.
//
// Holds the text view weakly. Main thread only.
class BlameGutterView final : public QWidget, public CursorOverlayClaiming {
public:
    // The laid-out text of one run.
    struct RunLabel {
        std::string summary;                   // the summary's part on the run's first row
        std::vector<std::string> continuation; // one entry per further row
        int titleRows = 0;                     // leading continuation entries that are summary
        friend bool operator==(const RunLabel &, const RunLabel &) = default;
    };

    static constexpr double minimumWidth = 70;
    static constexpr double maximumWidth = 640;
    static constexpr const char *widthDefaultsKey = "inlineBlameWidth";

    // `clock` times the hover wait and gives "now" for ages (the system
    // clock when null); `defaults` holds the width (the application's store
    // when null).
    explicit BlameGutterView(wordloom::TextView *textView, Clock *clock = nullptr, DefaultsStore *defaults = nullptr);
    ~BlameGutterView() override;

    const BlameData *blame() const { return m_blame.get(); }
    // The same or an equal blame changes nothing; another one regroups the
    // runs, drops the label caches and redraws. Shared, so that handing the
    // column the blame it has costs nothing.
    void setBlame(std::shared_ptr<const BlameData> blame);
    const std::vector<int> &runOffsets() const { return m_runOffsets; }
    const std::vector<int> &runLengths() const { return m_runLengths; }

    // --- Look, set by the owner; each setter redraws ---
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    double editorFontSize() const { return m_editorFontSize; }
    void setEditorFontSize(double size);
    struct Colors {
        QColor text;
        QColor strongText;
        QColor currentLineText;
        QColor bodyText;
        QColor uncommitted;
        QColor background;
        QColor editorBackground;
        QColor separator;
        friend bool operator==(const Colors &, const Colors &) = default;
    };
    const Colors &colors() const { return m_colors; }
    void setColors(const Colors &colors);
    double resizeHandleWidth() const { return m_resizeHandleWidth; }

    std::function<void()> onWidthChange;
    std::function<void(const BlameCommit &)> onOpenCommit;

    // --- Width and placement ---
    // The width a drag is setting for every column of the process; none
    // outside a drag.
    static std::optional<double> liveWidth();
    static void setLiveWidth(std::optional<double> width);
    // A dragged width, else a stored width above 0, else the editor font
    // size × 14 rounded; clamped to 70…640. The font size is in points, the
    // widths in the window's pixels: `pixelsPerPoint` makes the default as
    // many font sizes wide as its text is tall in them, so that a label
    // holds as many words as the column means it to.
    static double resolveWidth(std::optional<double> live, double stored, double editorFontSize, double pixelsPerPoint = 1);
    // The pixels of one point of type on the column's screen (96 / 72 on
    // most desktops).
    double pixelsPerPoint() const;
    double currentWidth() const;
    // The strip of the editor's right edge that the overview ruler covers;
    // the column's right part lies under it.
    static double scrollerWidth(const QWidget &scrollView);
    // The column's frame: the width in force with the scroller's strip and
    // a 4-point gap, but never more than half the room right of the line
    // gutter, so that in a narrow editor the text keeps the other half
    // instead of lying under the column.
    double columnWidth() const;
    // Takes the width in force; calls onWidthChange when it moved by more
    // than half a point (always the first time).
    void updateWidth();
    // updateWidth, then places the column over the right edge of the text
    // view's viewport and redraws.
    void layoutInEditor();

    // --- Pure pieces, public for tests ---
    // Per line, its place in its run and its run's length.
    static void computeRuns(const std::vector<std::string> &lines, std::vector<int> &offsets, std::vector<int> &lengths);
    // The display paragraphs of a commit body.
    static std::vector<std::string> bodyParagraphs(const std::string &body);
    // "now", "5m", "3h", "2d", "4w", "11mo", "2y".
    static std::string ageText(double secondsSinceReferenceDate, double nowSinceReferenceDate);
    // Greedy line breaking in `font`: at most maxLines lines, the first
    // firstWidth wide and the others restWidth; "…" ends the last line when
    // text is left over.
    static std::vector<std::string> wrapLines(const QFont &font, const std::string &text, int maxLines, double firstWidth,
                                              double restWidth);
    RunLabel runLabel(const BlameCommit &commit, int rows, double firstWidth, double restWidth);
    std::size_t cachedLabelCount() const { return m_runLabelCache.size(); }
    // The reserve for the age column before the author.
    double ageColumnReserve(double ageWidth) const;

    // --- Pointer ---
    // The cursor the column claims at a point of it (widget coordinates):
    // the resize cursor over its left edge, x from -2 to 10; none
    // elsewhere, where the arrow shows.
    std::optional<Qt::CursorShape> cursorAt(QPointF point) const override;
    // The 0-based line at a y of the column (widget coordinates).
    std::optional<long long> lineIndex(double y) const;
    bool isResizing() const { return m_resizing; }
    bool isHoverPending() const;
    // The commit whose card is shown, if one is.
    std::optional<std::string> hoverSHA() const { return m_hoverSHA; }
    QWidget *hoverPopover() const { return m_hoverPopover; }
    void hideHover();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildRuns();
    const std::vector<std::string> &bodyLines(const BlameCommit &commit);
    void boundsChanged();
    double topContentInset() const;
    double backingScale() const;
    void trackHover(QPointF point);
    void showHover(const BlameCommit &commit, double y);
    void drawBackgrounds(QPainter &painter, const QRectF &dirty, const QRectF &visible, double band, double hairline);
    // A glide frame or a glide armed or ended (the layout's callback).
    void verticalGlideMoved();
    // A glide frame moved the text's rows from document y `fromY` down by
    // `step` points: the column's rows go with them.
    void moveGlidingRows(double thresholdY, double fromY, int step);
    // The top of the run holding the row just above document y `y` (`y`
    // when none).
    double runTopAbove(double y) const;
    // What the column draws at fixed places in the widget.
    QRegion fixedDecorations() const;

    QPointer<wordloom::TextView> m_textView;
    Clock *m_clock;
    DefaultsStore *m_defaults;
    std::shared_ptr<const BlameData> m_blame;
    std::vector<int> m_runOffsets;
    std::vector<int> m_runLengths;
    std::map<std::string, std::vector<std::string>> m_bodyLineCache;
    std::map<std::string, RunLabel> m_runLabelCache;
    std::string m_runLabelGeometry;
    Colors m_colors;
    QFont m_font;
    double m_editorFontSize = 12;
    double m_resizeHandleWidth = 6;
    bool m_resizing = false;
    double m_resizeStartX = 0;
    double m_resizeStartWidth = 0;
    QPointer<QWidget> m_hoverPopover;
    std::optional<std::string> m_hoverSHA;
    std::shared_ptr<WorkItem> m_hoverWork;
    double m_lastWidth = -1;
    std::optional<double> m_lastInsetTop; // none until the first scroll
    wordloom::EngineConnection m_selectionConnection;
    wordloom::EngineConnection m_glideMoveConnection;
    wordloom::EngineConnection m_textViewGoing;
    QMetaObject::Connection m_scrollConnection;
    // Takes the column's filters and connections off the text view while
    // it is whole (its destructor's first step, or the column's own end);
    // the column then follows no view.
    void letGoOfTextView(wordloom::TextView &view);
    // The glide (threshold, drawn offset) the column's pixels show, and the
    // one a frame's moved pixels stand for.
    std::optional<std::pair<double, double>> m_drawnGlide;
    std::optional<std::pair<double, double>> m_movedGlide;
};

} // namespace tamb
