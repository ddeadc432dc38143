#pragma once

#include "git/GitHunk.h"
#include "foundation/OverviewMark.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractScrollArea;
class QTimer;

namespace tamb {

// The overview ruler beside an editor's vertical scroll bar: one tick per
// 3-point row for diagnostics, find matches, occurrences of the word at
// the caret and git change hunks (drawn once into a cached lane image), and
// the carets on top, drawn live so that they can glide. Positions are
// document fractions, 0 at the first line and 1 at the end. The ruler takes
// no clicks: mouse events reach the scroll bar beneath. Main thread only.
class OverviewMarksView : public QWidget {
public:
    using Mark = OverviewMark;
    using Severity = OverviewMark::Severity;

    struct GitMark {
        double start = 0;
        double end = 0;
        GitHunk::Kind kind = GitHunk::Kind::Modified;
        friend bool operator==(const GitMark &, const GitMark &) = default;
    };

    static constexpr double tickHeight = 3;
    static constexpr double tickWidth = 9;
    static constexpr double rightInset = 3;

    explicit OverviewMarksView(QWidget *parent = nullptr);
    ~OverviewMarksView() override;

    // The editor scroll area the ruler describes (held weakly).
    QPointer<QAbstractScrollArea> scrollView;

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    const std::vector<Mark> &marks() const { return m_marks; }
    void setMarks(const std::vector<Mark> &marks);
    const std::vector<double> &findMarks() const { return m_findMarks; }
    void setFindMarks(const std::vector<double> &marks);
    std::optional<double> findCurrent() const { return m_findCurrent; }
    void setFindCurrent(std::optional<double> current);
    const std::vector<double> &occurrenceMarks() const { return m_occurrenceMarks; }
    void setOccurrenceMarks(const std::vector<double> &marks);
    const std::vector<GitMark> &gitMarks() const { return m_gitMarks; }
    void setGitMarks(const std::vector<GitMark> &marks);
    // Set before caretMarks: whether that change glides.
    bool caretMarksGlide = false;
    const std::vector<double> &caretMarks() const { return m_caretMarks; }
    void setCaretMarks(const std::vector<double> &marks);
    const std::vector<double> &displayedCaretMarks() const { return m_displayedCaretMarks; }
    bool isGliding() const;

    // One frame of the caret glide, `dt` seconds after the last; false once
    // every caret arrived (the glide stops).
    bool stepCaretGlide(double dt);

    // The row of a fraction (clamped to [0, 1]) for a ruler of height H.
    static int rowFor(double fraction, double height);
    // The change colour of a hunk kind, dark or light.
    static QColor changeColor(GitHunk::Kind kind, bool dark);

    // The cached drawing of everything but the carets (built lazily).
    const QImage &laneImage() const { return m_laneImage; }
    QSize laneSize() const { return m_laneSize; }
    void renderLane();
    // Whether the ruler draws anything: a scroll area whose document is
    // taller than its viewport, and some marks.
    bool hasSomethingToDraw() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // One tick of the lane image, in the order it is drawn.
    struct LaneTick {
        QRectF rect;
        QColor color;
        friend bool operator==(const LaneTick &, const LaneTick &) = default;
    };
    std::vector<LaneTick> laneTicks() const;
    void dropLane();
    void laneMarksChanged();
    void startCaretGlide();
    void stopCaretGlide();

    bool m_dark = true;
    std::vector<Mark> m_marks;
    std::vector<double> m_findMarks;
    std::optional<double> m_findCurrent;
    std::vector<double> m_caretMarks;
    std::vector<double> m_displayedCaretMarks;
    // Whether the last paint drew anything (a ruler that newly has
    // something to draw is drawn whole).
    bool m_drewSomething = false;
    std::vector<double> m_occurrenceMarks;
    std::vector<GitMark> m_gitMarks;
    QImage m_laneImage;
    QSize m_laneSize;
    // The ticks of the lane for a ruler of m_laneTicksSize (none drawn yet:
    // an empty size).
    std::vector<LaneTick> m_laneTicks;
    QSize m_laneTicksSize;
    QTimer *m_glideTimer = nullptr;
    qint64 m_lastFrame = 0;
};

} // namespace tamb
