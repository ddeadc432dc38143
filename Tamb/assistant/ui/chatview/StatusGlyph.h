#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QRectF;
class QTimer;

namespace wordloom {
class EngineClock;
}

namespace tamb {

class AssistantState;
enum class AssistantStateTint;
class Clock;

// The one ticker every moving mark of the chat runs on: a spinning glyph,
// a shimmering step, a revealing reply. It runs only while something
// listens, so an idle chat paints nothing, and every motion reads its
// phase from the same monotonic clock (time modulo the motion's period),
// so two marks started apart move in step. Main thread.
class MotionTicker {
public:
    static MotionTicker &shared();

    // Tests step the clock instead of waiting; nothing resets it.
    void setClock(Clock *clock);
    Clock &clock() const;
    double now() const;
    // Where a motion of `period` seconds stands now, 0 to period.
    double phase(double period) const;

    static constexpr int frameMilliseconds = 16;
    // Calls `tick` about every 16 ms until the returned token goes. Its
    // frames carry the live ink's too (`LiveInkClock::rideFrame`).
    using Token = std::shared_ptr<void>;
    Token subscribe(std::function<void()> tick);
    size_t listenerCount() const { return m_listeners.size(); }
    // The listener of `token` has nothing new to draw before `until` (on
    // now()'s scale): its ticks skip it until then. While every listener
    // rests and nothing is carried, the timer sleeps until the first of
    // them is due, and the ink keeps its own frames meanwhile.
    void rest(const Token &token, double until);
    // The timer's wait between ticks as it is set now, in milliseconds: a
    // frame while anything is due, else the wait for the first that falls
    // due; -1 while it is stopped.
    int tickInterval() const;
    // Runs every listener once, and repaints the live ink when its frame is
    // due (the timer does it; tests too).
    void tickNow();
    // Drawing `clock` schedules in frames (a text caret's fade steps) runs
    // in these ticks while they run, so a window draws one frame for both.
    // The real engine clock is carried from the start.
    void carryFramesOf(wordloom::EngineClock &clock);

private:
    MotionTicker();
    // Runs `work` in the first tick within half a tick of `delay` seconds on.
    void carry(double delay, std::function<void()> work);
    // Ticks every frame while a listener is due or work is carried, and
    // otherwise waits for the first that falls due.
    void reschedule();
    struct Listener {
        std::function<void()> tick;
        // Skipped by ticks before this time (on now()'s scale).
        double restUntil = 0;
    };
    Clock *m_clock = nullptr;
    QTimer *m_timer = nullptr;
    uint64_t m_next = 0;
    std::map<uint64_t, Listener> m_listeners;
    // Work carried into a tick, by when it falls due on now()'s scale.
    std::vector<std::pair<double, std::function<void()>>> m_carried;
};

// The spin of the running turn's glyph: a wind-up backwards, a fast turn
// that overshoots, a settle at a full turn, then a rest, every 3 s.
namespace SparkSpin {
inline constexpr double period = 3.0;
inline constexpr std::array<std::pair<double, double>, 5> points{{{0, 0}, {-34, 0.42}, {376, 1.13}, {348, 1.47}, {360, 1.79}}};
// The angle in degrees (counter-clockwise positive) at `t` seconds into a period.
double angleAt(double t);
// The 121 samples over one period, in radians, negated so the glyph turns clockwise.
std::vector<double> samples();
// The sampled angle in radians for a phase, linear between samples.
double sampledRadians(double phase);
// The phase from which the sampled angle stays at the full turn to the
// period's end: the rest, where the glyph stands as it does at 0.
double restStart();
} // namespace SparkSpin

// The sweep of a bright band across a running step's text.
namespace SparkShimmer {
inline constexpr double period = 2.8;
inline constexpr double dimFloor = 0.72;
inline constexpr double emphasizedFloor = 0.75;
inline constexpr double bandHalfWidth = 0.35;
inline constexpr int tiles = 3;
// The 11 gradient stops (location, opacity) of a floor.
std::vector<std::pair<double, double>> stops(double floor);
// Fades everything painted in `rect` of `image` to the floor outside the
// moving bands, at `phase` seconds into a sweep.
void applyMask(QImage &image, const QRectF &rect, double floor, double phase);
} // namespace SparkShimmer

// A glyph in a chat's live style, drawn by `drawGlyph` (in white, into the
// box it is given): plain while there is no tint (nothing is drawn: the
// caller draws its plain glyph); painted with the attention gradient, lead
// to trail, while the chat waits for the user; with the live ink sweeping
// through it while the chat works, at full strength when `emphasized`,
// else 0.8, standing still in the ink's resting colour for a picture of
// it (`snapshot`). Says whether it drew and whether what it drew moves.
// A change of tint cross-fades over `LiveInk::transitionDuration`, eased
// in and out, for the glyph `fadeKey` names (none: it switches at once);
// while it fades the plain glyph shows at `plainOpacity`, under the styled
// copies, and the style counts as moving.
struct LiveStyle {
    bool painted = false;
    // A tint fade is under way; the sweep of live ink moves on the shared
    // ink clock, which repaints the glyph by itself.
    bool moving = false;
    double plainOpacity = 1;
};
// A working chat's label in live ink: the text drawn with the sweep at
// `phase` periods (the item's seed plus its place in the window) on the
// shared ink clock, which then repaints just the text's rectangle, at
// `strength` opacity; for a still picture (`snapshot`) the text in the
// ink's resting colour instead, which never moves. `time` is on the ink
// clock's scale (LiveInkClock::now, or a view's clock of its own).
void paintLiveInkText(QPainter &painter, const QRectF &box, const QString &text, double phase, bool dark, double strength, bool snapshot,
                      double time);

// A glyph whose shape `shapeKey` names is drawn once per size and kept;
// the sweep's frames then only colour it.
LiveStyle paintAssistantLiveStyle(QPainter &painter, const QRectF &box, const std::function<void(QPainter &, const QRectF &)> &drawGlyph,
                                  std::optional<AssistantStateTint> tint, bool emphasized, double seed, bool snapshot, bool dark,
                                  const std::string &fadeKey = {}, const std::string &shapeKey = {});

// Where each glyph's change of tint stands: the tint it leaves, the one it
// takes and how far (eased, 0 to 1) it has gone, on the motion clock. A
// glyph seen for the first time shows its tint at once. Main thread.
class LiveTintFades {
public:
    static LiveTintFades &shared();
    struct Fade {
        std::optional<AssistantStateTint> from;
        std::optional<AssistantStateTint> to;
        double progress = 1;
        bool moving() const { return progress < 1; }
    };
    Fade observe(const std::string &key, std::optional<AssistantStateTint> tint, double now);

private:
    struct Entry {
        std::optional<AssistantStateTint> from;
        std::optional<AssistantStateTint> to;
        double since = 0;
    };
    std::map<std::string, Entry> m_entries;
};
// The spark sits one point above its place.
inline constexpr double sparkOpticalLift = -1;

// Whether a chat's work glyph moves: the turn streams or background work
// runs, and nothing waits for the user.
bool statusGlyphActive(const AssistantState &state, bool messageStreaming);
// The chat works and nothing waits for the user.
bool assistantShimmering(const AssistantState &state);

// The "command" mark of a turn's status, semibold at `pointSize`, in
// commandGlyphTint: drawn once per size, tint and pixel ratio and kept, so
// a new accent draws it anew. The spinning glyph and the status row's
// resting glyph show the same picture, so a glyph that comes to rest does
// not change. Main thread.
const QPixmap &commandGlyphImage(double pointSize, bool dark, double devicePixelRatio);
// The accent of the appearance with 12 % of its label colour, mixed as the
// eye sees colours, at 92 %.
QColor commandGlyphTint(bool dark);
// Where a glyph of the status strip sits: a 20-point box, 15 in from the
// row's edge and 4 below the strip's top.
inline constexpr double statusGlyphBox = 20;
inline constexpr double statusGlyphLeading = 15;
inline constexpr double statusGlyphTop = 4;
// Draws it scaled to fit `box`, centred, turned by `radians`.
void paintCommandGlyph(QPainter &painter, const QPixmap &glyph, const QRectF &box, double radians);

// The "command" glyph of a running turn, drawn once per size and
// appearance and turned by the spin while active. Takes no clicks.
class CommandGlyphView : public QWidget {
public:
    CommandGlyphView(double pointSize, bool active, QWidget *parent = nullptr);
    void configure(double pointSize, bool active);
    double pointSize() const { return m_pointSize; }
    bool active() const { return m_active; }
    // The angle drawn at the last paint, radians.
    double shownAngle() const { return m_angle; }
    bool spinning() const { return bool(m_tick); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void updateSpin();
    double m_pointSize = 16;
    bool m_active = false;
    double m_angle = 0;
    // The size and tint the glyph was drawn for.
    std::optional<std::pair<double, QRgb>> m_built;
    QPixmap m_glyph;
    MotionTicker::Token m_tick;
};

// The overlay that carries lifted copies of the status strip and glyph
// above a chat's pane. Each slot's host is made on first use, hidden;
// callers fill it, place it and show it. Only a visible slot takes clicks:
// everywhere else they reach the pane beneath.
class StatusGlyphLayerView : public QWidget {
public:
    enum class Slot { Strip, Glyph };
    explicit StatusGlyphLayerView(QWidget *parent = nullptr);
    // The chats whose overlay this is have none from now on, and their
    // glyphs go back to their rows.
    ~StatusGlyphLayerView() override;

    QWidget *host(Slot slot);
    void hideAll();
    bool isShowing(Slot slot) const;
    // The transcript's wash, whose opacity the overlay drives.
    void setWash(QWidget *wash);
    void setWashOpacity(double opacity);
    void applyWash();
    double washOpacity() const { return m_washOpacity; }

    // Makes this the chat's overlay: a previous one is emptied and the
    // transcript places its lifted copies here.
    void attach(const std::shared_ptr<AssistantState> &state);
    // The chat's overlay, while one lives. From the first step of an
    // overlay's destructor, asking it (or for it) is a fault: it reports a
    // self-repair and answers with nothing.
    static StatusGlyphLayerView *attachedTo(const AssistantState *state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class RegisteredStatusLayer;
    void updateMask();
    std::map<Slot, QWidget *> m_hosts;
    QPointer<QWidget> m_wash;
    double m_washOpacity = 1;
    std::weak_ptr<AssistantState> m_state;
    bool m_ended = false;
    // Whether this is ending, reported as a fault of the asker.
    bool askedAfterEnd(const char *what) const;
    // Every chat this was made the overlay of (another overlay may have
    // taken one over since).
    std::map<const AssistantState *, std::weak_ptr<AssistantState>> m_attachedStates;
};

} // namespace tamb
