#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QObject;
class QTimer;

namespace tamb {

class AttrString;

// The streaming reveal of a transcript: each streaming tail row's whole
// text, rendered once per source and style, and how many of its UTF-16
// units show. A step lets out a twentieth of what is hidden (four times
// that once the turn stops producing text), cut back to just after a
// space, tab or line feed, and never leaves more than 2,000 units hidden.
// Steps are due every 16 ms of the view's clock; the timer only wakes the
// view to look at the clock. Main thread.
class StreamingReveal {
public:
    static constexpr double interval = 0.016;
    static constexpr double slack = 0.002;
    static constexpr int largestBacklog = 2000;
    static constexpr int stepDivisor = 20;

    // The timer is the owner's child, named "transcript.reveal" so that
    // the diagnostics and the tests can tell it from the glide's.
    StreamingReveal(QObject *owner, std::function<void()> timerFired);

    // The text a tail row shows of `source` (rendered by `render` when the
    // source or the `signature` of its style changed): the whole of it once
    // the reveal let it all out or the tail ends its line, else the part
    // let out so far (the same part, the same object).
    std::shared_ptr<const AttrString> shownText(const std::string &key, const std::string &source, const std::string &signature,
                                                const std::function<std::shared_ptr<const AttrString>()> &render);
    // How long the text shown after one step is, from `shown` units of
    // `full`; `live`: the turn still produces text.
    static int steppedLength(const QString &full, int shown, bool live);

    // One step of every tail whose row is there (`hasRow`): a tail that is
    // no longer one (`isTail`) goes. The keys of the tails that moved, and
    // whether any still hides text.
    struct Step {
        std::vector<std::string> moved;
        bool pending = false;
    };
    Step step(bool live, const std::function<bool(const std::string &)> &hasRow, const std::function<bool(const std::string &)> &isTail);

    int revealedLength(const std::string &key) const;
    std::optional<int> revealedEntry(const std::string &key) const;
    // The rendered characters of a tail, which the reveal counts and cuts at words.
    const QString *renderedText(const std::string &key) const;
    // A row no longer drawn as a tail has nothing left to reveal.
    void forgetRender(const std::string &key);
    // The entries of rows that left: the few named (`left`), or every one
    // whose row is not there.
    void forgetRows(const std::vector<std::string> &left, const std::function<bool(const std::string &)> &hasRow);
    void forgetRowsNotThere(const std::function<bool(const std::string &)> &hasRow);
    // Once per view: the tails streamed before it existed count as shown.
    // Whether any of them was not shown whole (their rows are drawn again).
    bool adoptTails();
    std::vector<std::string> tailKeys() const;

    // Starts the timer when a tail still hides text.
    void startIfHidden(double now);
    // The timer woke the view: whether a step is due by the clock.
    bool due(double now);
    bool running() const;
    void stop();

private:
    struct Render {
        std::string source;
        std::string signature;
        std::shared_ptr<const AttrString> full;
        QString bridged;
        // The part of `full` the reveal last showed.
        std::shared_ptr<const AttrString> slice;
    };
    std::unordered_map<std::string, Render> m_renders;
    std::unordered_map<std::string, int> m_revealed;
    bool m_adoptedTails = false;
    QTimer *m_timer = nullptr;
    double m_nextStep = 0;
};

} // namespace tamb
