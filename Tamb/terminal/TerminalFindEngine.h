#pragma once

#include "foundation/find/FindCount.h"
#include "foundation/find/FindEngine.h"
#include "terminal/TerminalModel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class Clock;
class FindState;
class TerminalSession;
class WorkItem;

// The find engine of a terminal tab: searches screen and scrollback,
// moves between matches, counts them after a pause (at most 1000), keeps
// the count fresh while output arrives, and highlights the matches. No
// replace. Created by its session; holds the session and the find state
// weakly. Main thread only.
class TerminalFindEngine final : public FindEngine {
public:
    static constexpr size_t countLimit = 1000;

    TerminalFindEngine(std::weak_ptr<TerminalSession> session, std::weak_ptr<FindState> find, double countDelay,
                       double recountDelay, Clock *clock = nullptr);
    ~TerminalFindEngine() override;

    void setFindState(std::weak_ptr<FindState> find) { m_find = std::move(find); }

    void search(const std::string &query) override;
    void step(int direction) override;
    void clear() override;
    void updateHighlights() override { publish(); }
    void focusText() override;
    std::optional<std::string> selectedText() const override;

    // "caseSensitive|regex|query"; nothing for an empty query.
    std::optional<std::string> searchKey() const;
    TerminalSearchOptions searchOptions() const;
    const std::vector<TerminalSearchMatch> &matches() const { return m_count.matches; }
    int index() const { return m_count.index; }
    bool capped() const { return m_count.capped; }
    bool anchored() const { return m_count.anchored; }

    // Called when the count is due (tests call it through the clock).
    void count();
    void publish();

    // Plays the system beep; replaced by the view layer.
    std::function<void()> beep;

private:
    void scheduleCount(double delay);
    void startObserving();
    void stopObserving();
    void reset();
    void recount();

    std::weak_ptr<TerminalSession> m_session;
    std::weak_ptr<FindState> m_find;
    double m_countDelay;
    double m_recountDelay;
    Clock &m_clock;
    FindCount<TerminalSearchMatch> m_count;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
