#pragma once

#include "foundation/Observable.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;

namespace tamb {

class Clock;

// Repairs the windows when the application's look flips between light and
// dark: every window that can be seen has its widgets told to redraw at
// once, 0.05 s and 0.3 s later, and "TambAppearanceDidChange" (didChange())
// follows each pass. A window that cannot be seen then (minimized, not
// exposed) is remembered and repaired when it comes back, with a new
// appearance token and one more notice. Main thread only.
class AppearanceSync final : public QObject {
public:
    static constexpr std::string_view didChangeName = "TambAppearanceDidChange";

    static AppearanceSync &shared();
    // The one app-wide notice that the look changed and the windows were
    // repaired.
    static Signal<> &didChange();

    explicit AppearanceSync(Clock &clock, std::function<bool()> isDark = {}, std::function<void()> bumpToken = {});
    ~AppearanceSync() override;

    // Starts watching; again does nothing.
    void start();
    bool started() const { return m_started; }
    std::optional<bool> lastDark() const { return m_lastDark; }

    void appearanceMayHaveChanged();
    void syncWindows();
    // Queues the repair of remembered windows that can be seen again;
    // with late repairs quiet it does nothing (the passes at a flip still
    // run).
    void windowMayHaveReturned();
    void setLateRepairsQuiet(bool quiet) { m_lateRepairsQuiet = quiet; }
    void resyncMissedWindows();
    // Tells `view` and every widget under it to redraw; returns how many.
    static int refreshViewTree(QWidget *view);

    // Counters for the curious: widgets refreshed, remembered windows
    // repaired later, windows remembered now.
    int refreshedViews() const { return m_refreshed; }
    int lateResyncs() const { return m_lateResyncs; }
    size_t missedCount() const;

    static bool canBeSeen(const QWidget &window);
    static bool shouldRemember(const QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock &m_clock;
    std::function<bool()> m_isDark;
    std::function<void()> m_bumpToken;
    std::optional<bool> m_lastDark;
    bool m_started = false;
    bool m_resyncQueued = false;
    bool m_lateRepairsQuiet = false;
    std::vector<QPointer<QWidget>> m_missed;
    int m_refreshed = 0;
    int m_lateResyncs = 0;
};

} // namespace tamb
