#pragma once

#include <optional>
#include <string>

namespace tamb {

// The live line of a tool group: each step stays readable for at least
// 1.2 s; a newer step waiting for its turn replaces the one waiting
// before it; then the old title fades out (0.2 s, ease in) while the new
// one fades in over it (0.2 s later, 0.2 s, ease out). State is trusted
// only for the row it was made on: another row shows its own title at
// once. Times are seconds of one monotonic clock.
class StepLabelState {
public:
    struct Step {
        std::string title;
        bool running = false;
        friend bool operator==(const Step &, const Step &) = default;
    };
    static constexpr double minimumShow = 1.2;
    static constexpr double fade = 0.2;

    StepLabelState(Step step, double now, std::string row);
    // A step arrives from the group (every build offers the current one).
    void offer(const Step &step, double now, const std::string &row);
    // Moves time on: a waiting step whose turn came takes the line.
    void advance(double now);

    const Step &shown() const { return m_shown; }
    const std::optional<Step> &leaving() const { return m_leaving; }
    const std::optional<Step> &waiting() const { return m_waiting; }
    double visible(double now) const;
    double leavingAlpha(double now) const;
    // Whether anything will change without a new step.
    bool moving(double now) const;

private:
    Step m_shown;
    std::optional<Step> m_leaving;
    std::optional<Step> m_waiting;
    double m_since = 0;
    std::optional<double> m_fadeStart;
    std::string m_row;
};

// Ease-in-ease-out over [0, 1]: slow at both ends, a half at the middle.
double easeInOut(double t);

// A step header's ink while its step runs and as it ends: lifted and
// shimmering while running; a plain finish rests at once; an eased finish
// stops the shimmer, dims to 60 % over 0.4 s in the bright ink, then rests
// at full opacity, but only if the header is still idle and on the same
// row by then.
class RunningHeaderState {
public:
    static constexpr double easeSeconds = 0.4;
    RunningHeaderState(bool running, bool easesFinish, std::string row);
    void setRunning(bool running, double now, const std::string &row);
    // Settles an eased finish whose time came.
    void advance(double now, const std::string &row);

    bool lifted() const { return m_lifted; }
    bool shimmering() const { return m_shimmering; }
    double level(double now) const;
    bool moving() const { return m_finishStart.has_value(); }

private:
    bool m_running = false;
    bool m_eases = false;
    bool m_lifted = false;
    bool m_shimmering = false;
    std::optional<double> m_finishStart;
    std::string m_row;
};

} // namespace tamb
