#pragma once

#include <QtWidgets/QFrame>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "assistant/ui/background/BackgroundWork.h"
#include "foundation/Date.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QTimer;
class QVBoxLayout;

namespace tamb {

class FadingBandEffect;
class FadingBlur;

// The symbol and weight of a task kind's glyph, in the pill's segment and
// in the popover's rows.
const char *backgroundKindSymbol(AssistantBackgroundTask::Kind kind);
// The glyph tint: the text colour 12 % of the way to the accent in the
// perceptual space, at 0.92. The usage ring at rest has it too.
QColor backgroundGlyphTint(bool dark);
// An agent's text as a plain label shows it: controls and bidirectional
// characters as visible escapes, never markup.
QString plainAgentText(const std::string &text);

// The popover of the background-work pill: a header naming and counting
// the work (with "Stop All" when two or more tasks can stop), then one row
// per task with its glyph, headline, a status line that ticks every second
// and its stop button; a row's context menu stops the task or copies its
// headline. It holds no chat state: it shows the tasks and stop marks it is
// given and calls `onStop` with an id. A pop-up that stays open while the
// user works elsewhere; a press outside or Escape closes it. Main thread.
class BackgroundTasksPopover final : public QFrame {
public:
    static constexpr int minimumWidth = 260;
    static constexpr int maximumWidth = 370;
    static constexpr int maximumListHeight = 380;

    BackgroundTasksPopover(std::vector<AssistantBackgroundTask> tasks, std::set<std::string> stopping,
                           std::function<void(const std::string &id)> onStop, std::function<Date()> now, bool dark,
                           QWidget *parent);
    ~BackgroundTasksPopover() override;

    // The segment passes new values while the popover is open.
    void setWork(std::vector<AssistantBackgroundTask> tasks, std::set<std::string> stopping);
    const std::vector<AssistantBackgroundTask> &tasks() const { return m_tasks; }

    // The width for the tasks at `now`: the widest headline (with its
    // "remote" badge) or status text, plus the stop glyph and 54, within
    // 260…370.
    static int popoverWidth(const std::vector<AssistantBackgroundTask> &tasks, const std::set<std::string> &stopping, Date now);
    // The text a row shows under its headline at `now`.
    static std::optional<std::string> rowStatus(const AssistantBackgroundTask &task, bool stopping, Date now);
    // The stop glyph's width, rounded up to a whole point.
    static int stopGlyphWidth();
    // The headlines' font, which also measures the width.
    static const QFont &titleFont();
    // The lines a headline shows at `width`: as it wraps, at most two, the
    // second cut with an ellipsis when more would follow.
    static QStringList headlineLines(const QString &text, int width);
    // The blur of the rows that pass under the header: 2 points across the
    // whole band.
    static FadingBlur headerBlur();

    // What tests and readers see.
    QPushButton *stopAllButton() const { return m_stopAll; }
    QLabel *subtitle() const { return m_subtitle; }
    QStringList statusTexts() const;
    QStringList headlines() const;
    // The lines a task's headline shows now.
    QStringList shownHeadline(const std::string &id) const;
    // The header over the list, its measured height, and the band the
    // list fades and blurs under it.
    QWidget *header() const { return m_header; }
    int headerBand() const { return m_headerBand; }
    FadingBandEffect *listBand() const { return m_band; }
    QScrollArea *list() const { return m_scroll; }
    QScrollBar *indicator() const { return m_indicator; }
    // The row of a task, and its stop button (none for a schedule row).
    QWidget *row(const std::string &id) const;
    QWidget *stopButton(const std::string &id) const;
    // Renders the rows again for the current moment (the timer does it every second).
    void tick();
    // The context menu of a row, as it opens on a right click, or on the
    // menu key or Shift+F10 once Tab has brought the keyboard to the row.
    class QMenu *rowMenu(const std::string &id, QWidget *parent);
    // Moves the keyboard `step` rows on from the row `from`, staying put at
    // either end (the arrow keys); from none, to the first row (step > 0)
    // or the last.
    void focusRow(QWidget *from, int step);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void layoutHeader();
    void placeParts();
    void stopAll();
    struct Row;
    std::vector<AssistantBackgroundTask> m_tasks;
    std::set<std::string> m_stopping;
    std::function<void(const std::string &)> m_onStop;
    std::function<Date()> m_now;
    bool m_dark;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_stopAll = nullptr;
    QScrollArea *m_scroll = nullptr;
    QScrollBar *m_indicator = nullptr;
    FadingBandEffect *m_band = nullptr;
    int m_headerBand = 36;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QTimer *m_timer = nullptr;
    std::vector<Row *> m_rowViews;
};

} // namespace tamb
