#pragma once

#include "editor/gutter/GutterGeometry.h"
#include "git/GitHunk.h"

#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wordloom {
class TextView;
}

namespace tamb::editor {

// The monospaced-digit gutter font of `pointSize`, condensed when the
// system has a condensed face; the diff view's gutter uses it too.
QFont lineNumberFont(double pointSize);

// The soft shadow along the gutter's right edge that fades in as the text
// scrolls sideways. Never takes a click.
class GutterShadowView final : public QWidget {
public:
    explicit GutterShadowView(QWidget *parent);

    double depth() const { return m_depth; }
    // Sets the opacity (0…1) at once, without animation.
    void setDepth(double depth);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    double topFade() const { return m_topFade; }
    // Places the shadow; the first `topFade` points fade in from the top.
    void place(const QRect &frame, double topFade);
    // How many times the shade was drawn afresh rather than copied from the
    // last drawing (for tests and diagnostics).
    std::size_t renderCount() const { return m_renders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws the shade as it looks now into `m_rendered`.
    void render();

    double m_depth = 0;
    bool m_dark = false;
    double m_topFade = 0;
    // The shade as last drawn: the text scrolls under it on every sideways
    // key while it stays the same, so a paint copies it over the text.
    QImage m_rendered;
    bool m_renderedStale = true;
    std::size_t m_renders = 0;
};

// The column left of the editor's text: line numbers, a rounded band
// behind the caret line's number, git change marks (bars for added and
// modified lines, dots where lines were deleted) and the edge shadow.
// Clicking and dragging in it selects whole lines. The caret line's number
// floats with the gliding line highlight; deletion dots glide to their new
// place after an edit.
//
// The gutter overlays the left edge of the text view's viewport and paints
// in document coordinates (the text view's line positions), so it scrolls
// with the text and stays put sideways; its owner keeps the text clear of
// it (the text view's left inset) whenever `onWidthChange` fires. Its
// timers run on the text view's engine clock. Main thread only.
class GutterView final : public QWidget {
public:
    static constexpr double defaultFontSize = 11;

    explicit GutterView(wordloom::TextView *textView, wordloom::EngineClock *clock = nullptr);
    ~GutterView() override;

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    QColor currentLineTextColor() const { return m_currentLineTextColor; }
    void setCurrentLineTextColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    QColor currentLineBackgroundColor() const { return m_currentLineBackgroundColor; }
    void setCurrentLineBackgroundColor(const QColor &color);
    bool highlightCurrentLine() const { return m_highlightCurrentLine; }
    void setHighlightCurrentLine(bool on);
    bool showLineNumbers() const { return m_showLineNumbers; }
    // Takes effect on the width at the next updateFrame().
    void setShowLineNumbers(bool on);
    // The appearance the change marks are coloured for.
    bool dark() const { return m_dark; }
    void setDark(bool dark);

    const std::vector<GitHunk> &diffMarks() const { return m_diffMarks; }
    // A different list starts the deletion glide from the old dots.
    void setDiffMarks(std::vector<GitHunk> hunks);
    const std::set<int> &deletionLines() const { return m_deletionLines; }

    QFont numberFont() const { return m_font; }
    // The caller then runs updateFrame().
    void setNumberFont(const QFont &font);
    double digitWidth() const { return m_digitWidth; }

    std::function<void()> onWidthChange;
    GutterShadowView *edgeShadow() const { return m_edgeShadow; }
    // A drag of line numbers is under way: from the first move with the
    // button down to its release, its autoscroll's ticks included.
    bool isDraggingLines() const { return m_lastDragLocation.has_value(); }

    double requiredWidth() const;
    // Sizes and places the gutter over the viewport's left edge and the
    // shadow beside it, then redraws.
    void updateFrame();

    // --- Line selection ---
    int anchorLine() const { return m_anchorLine; }
    // The line at a document y: none above the first line, the last line at
    // or below the end of the text.
    std::optional<int> lineIndexAtY(double y) const;
    // Selects from the start of the lower line to the end of the higher one,
    // line break included.
    void selectLines(int anchor, int line);
    // One autoscroll step for a pointer at document `y`; true when it
    // scrolled.
    bool autoscrollStep(double y);
    bool isAutoscrolling() const { return m_autoscrollTimer.isActive(); }

    // --- Animation state, for the views' owner and tests ---
    const gutter::NumberGlide &numberGlide() const { return m_numberGlide; }
    const gutter::DeletionGlide &deletionGlide() const { return m_deletionGlide; }
    bool isFading() const { return m_fadeTimer.isActive(); }
    bool isGlidingDeletions() const { return m_deletionTimer.isActive(); }
    // The pitch of a line as last measured (none before the first draw).
    std::optional<double> slot() const;

    // Document y of a widget point's y, and back.
    double documentY(double widgetY) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LineMetrics {
        double height = 0;
        double descent = 0;
        double heightDifference = 0;
        double slot = 0;
    };

    void boundsChanged();
    void updateShadowDepth();
    // Puts the shadow back beside the gutter, over the text's left edge.
    void placeShadow();
    void redrawDocumentStrip(double minY, double maxY);
    // The scroll origin the drawn pixels stand for. The text view draws
    // what waits to be drawn before it moves its text, once the scroll bar
    // holds the new value but before the gutter hears of it: rows drawn then
    // are drawn where the pixels still stand, and the gutter's own move
    // that follows carries them to their place.
    double drawnOriginY() const;
    // The document bands whose look follows the selections (each caret's
    // line, the lines a selection covers), and a redraw of those bands as
    // they were and as they are.
    std::vector<std::pair<double, double>> selectionRows() const;
    void redrawSelectionRows();
    // What the whole gutter's drawing stands on: its frame, whether it
    // shows numbers, and where the lines on screen stand.
    struct Placement {
        QRect frame;
        bool numbers = true;
        gutter::PlacedLines lines;
        bool operator==(const Placement &) const = default;
    };
    Placement placement() const;
    // Whether a visible sibling stacked above `view` covers part of it.
    bool coveredFromAbove(const QWidget *view) const;
    double backingScale() const;
    void startDeletionGlide(const std::set<int> &oldLines, const std::set<int> &newLines);
    void stepDeletionGlide();
    // The document y spans the gliding deletion dots are drawn in now,
    // rings included.
    std::vector<std::pair<double, double>> glidingDotSpans() const;
    void fadeTick();
    void autoscrollTick();
    void drawFloatNumber(QPainter &painter, int floatLine, double bandTop, double slot, double offset, bool bandDrawn,
                         double width);
    QColor scrimColor(bool banded);
    double verticalGlideAt(double y) const;

    QPointer<wordloom::TextView> m_textView;
    wordloom::EngineClock *m_clock = nullptr;
    QColor m_textColor;
    QColor m_currentLineTextColor;
    QColor m_backgroundColor = Qt::transparent;
    QColor m_currentLineBackgroundColor = Qt::transparent;
    bool m_highlightCurrentLine = true;
    bool m_showLineNumbers = true;
    bool m_dark = false;
    std::vector<GitHunk> m_diffMarks;
    std::set<int> m_deletionLines;
    QPointer<GutterShadowView> m_edgeShadow;
    // The text view's viewport, whose frame the gutter follows.
    QPointer<QWidget> m_viewport;
    // The text view's document surface, which holds the shadow.
    QPointer<QWidget> m_surface;
    QFont m_font;
    // Each line number laid out once in the number font: a paint of the
    // whole column (every scroll) draws some forty of them, and drawing a
    // string shapes it again each time.
    std::unordered_map<int, QStaticText> m_numberTexts;
    const QStaticText &numberText(int number);
    double m_digitWidth = 0;
    int m_anchorLine = 0;
    std::optional<LineMetrics> m_lineMetrics;
    QRectF m_lastScrollVisible;
    // The vertical scroll bar's value the drawn pixels stand for.
    int m_drawnScrollValue = 0;
    std::vector<std::pair<double, double>> m_selectionRows;
    std::vector<bool> m_selectionCarets; // whether each selection is a caret, as last drawn
    std::optional<Placement> m_placement;
    gutter::NumberGlide m_numberGlide;
    std::optional<std::pair<QColor, QColor>> m_scrimCache;
    gutter::DeletionGlide m_deletionGlide;
    wordloom::RepeatingEngineTimer m_fadeTimer;
    wordloom::RepeatingEngineTimer m_deletionTimer;
    wordloom::RepeatingEngineTimer m_autoscrollTimer;
    std::optional<QPointF> m_lastDragLocation; // global coordinates
    wordloom::EngineConnection m_selectionConnection;
    std::function<void()> m_previousVerticalGlide;
    // The vertical glide as last drawn: its threshold and drawn offset.
    std::optional<std::pair<double, double>> m_drawnGlide;
    // The glide a frame's pixel move brought the drawn rows to; that frame
    // draws nothing more of them.
    std::optional<std::pair<double, double>> m_movedGlide;
    wordloom::EngineConnection m_glideMoveConnection;
    wordloom::EngineConnection m_textViewGoing;
    // Takes the gutter's filters, callbacks and connections off the text
    // view while it is whole (its destructor's first step, or the gutter's
    // own end); the gutter then follows no view.
    void letGoOfTextView(wordloom::TextView &view);
    void verticalGlideMoved();
    // A glide frame moved the text's rows from `fromY` down by `step`: the
    // gutter moves its own alike and draws only what the move drags along.
    void moveGlidingRows(double thresholdY, double fromY, int step);
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace tamb::editor
