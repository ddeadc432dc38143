#include "assistant/ui/transcript/view/StreamingReveal.h"

#include "richtext/AttrString.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tamb {

StreamingReveal::StreamingReveal(QObject *owner, std::function<void()> timerFired) : m_timer(new QTimer(owner))
{
    m_timer->setObjectName(QStringLiteral("transcript.reveal"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(int(std::lround(interval * 1000)));
    QObject::connect(m_timer, &QTimer::timeout, owner, std::move(timerFired));
}

std::shared_ptr<const AttrString> StreamingReveal::shownText(const std::string &key, const std::string &source, const std::string &signature,
                                                             const std::function<std::shared_ptr<const AttrString>()> &render)
{
    Render &held = m_renders[key];
    // The slice shown before a delta: the delta's text is not let out
    // yet, so the same reach usually cuts the same characters again.
    std::shared_ptr<const AttrString> before;
    if (!held.full || held.source != source || held.signature != signature) {
        before = std::move(held.slice);
        held.full = render();
        held.source = source;
        held.signature = signature;
        held.bridged = held.full->text();
        held.slice = held.full;
    }
    int &shown = m_revealed[key];
    // A tail that ends its line has nothing more coming for it: it shows whole.
    if (!source.empty() && source.back() == '\n') shown = int(held.full->length());
    shown = std::min(shown, int(held.bridged.size()));
    if (shown >= held.full->length()) return held.full;
    // The same reach gives the same slice, which the canvas keeps set.
    if (!held.slice || held.slice->length() != shown) {
        // A slice equal to the one shown is that one, so the canvas
        // finds its row unchanged and neither lays it out nor draws it again.
        AttrString cut = held.full->mid({0, shown});
        held.slice = before && *before == cut ? std::move(before) : std::make_shared<const AttrString>(std::move(cut));
    }
    return held.slice;
}

int StreamingReveal::steppedLength(const QString &full, int shown, bool live)
{
    const int target = int(full.size());
    shown = std::min(shown, target);
    // The hidden backlog never exceeds 2,000 units: older text shows at once.
    const int floor = std::max(shown, target - largestBacklog);
    const int remaining = target - floor;
    if (remaining <= 0) return shown;
    int step = (remaining + stepDivisor - 1) / stepDivisor;
    if (!live) step *= 4;
    step = std::max(1, std::min(step, remaining));
    const int end = floor + step;
    int length = end;
    if (end < target) {
        // Cut back to just after the last space, tab or line feed in the step.
        for (int at = end - 1; at >= floor; --at) {
            const QChar c = full.at(at);
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
                length = at + 1;
                break;
            }
        }
    }
    return length;
}

StreamingReveal::Step StreamingReveal::step(bool live, const std::function<bool(const std::string &)> &hasRow,
                                            const std::function<bool(const std::string &)> &isTail)
{
    Step result;
    for (auto entry = m_renders.begin(); entry != m_renders.end();) {
        const std::string &key = entry->first;
        const QString &full = entry->second.bridged;
        if (!hasRow(key)) {
            ++entry;
            continue;
        }
        const int target = int(full.size());
        const int shown = std::min(revealedLength(key), target);
        if (std::max(shown, target - largestBacklog) >= target) {
            ++entry;
            continue;
        }
        if (!isTail(key)) {
            // A tail that settled shows whole; should its row turn into a
            // tail again, drawing it makes the entry anew.
            entry = m_renders.erase(entry);
            continue;
        }
        const int length = steppedLength(full, shown, live);
        m_revealed[key] = length;
        result.moved.push_back(key);
        if (length < target) result.pending = true;
        ++entry;
    }
    return result;
}

int StreamingReveal::revealedLength(const std::string &key) const
{
    const auto found = m_revealed.find(key);
    return found == m_revealed.end() ? 0 : found->second;
}

std::optional<int> StreamingReveal::revealedEntry(const std::string &key) const
{
    const auto found = m_revealed.find(key);
    if (found == m_revealed.end()) return std::nullopt;
    return found->second;
}

const QString *StreamingReveal::renderedText(const std::string &key) const
{
    const auto found = m_renders.find(key);
    return found == m_renders.end() ? nullptr : &found->second.bridged;
}

void StreamingReveal::forgetRender(const std::string &key)
{
    if (!m_renders.empty()) m_renders.erase(key);
}

void StreamingReveal::forgetRows(const std::vector<std::string> &left, const std::function<bool(const std::string &)> &hasRow)
{
    for (const std::string &key : left)
        if (!hasRow(key)) {
            m_revealed.erase(key);
            m_renders.erase(key);
        }
}

void StreamingReveal::forgetRowsNotThere(const std::function<bool(const std::string &)> &hasRow)
{
    for (auto it = m_revealed.begin(); it != m_revealed.end();) it = hasRow(it->first) ? std::next(it) : m_revealed.erase(it);
    for (auto it = m_renders.begin(); it != m_renders.end();) it = hasRow(it->first) ? std::next(it) : m_renders.erase(it);
}

bool StreamingReveal::adoptTails()
{
    if (m_adoptedTails) return false;
    m_adoptedTails = true;
    bool shown = false;
    for (const auto &[key, render] : m_renders) {
        if (m_revealed[key] < render.bridged.size()) shown = true;
        m_revealed[key] = int(render.bridged.size());
    }
    return shown;
}

std::vector<std::string> StreamingReveal::tailKeys() const
{
    std::vector<std::string> keys;
    keys.reserve(m_renders.size());
    for (const auto &[key, render] : m_renders) keys.push_back(key);
    return keys;
}

void StreamingReveal::startIfHidden(double now)
{
    if (m_timer->isActive()) return;
    for (const auto &[key, render] : m_renders) {
        const auto shown = m_revealed.find(key);
        if (shown == m_revealed.end() || shown->second < render.bridged.size()) {
            m_nextStep = now + interval;
            m_timer->start();
            return;
        }
    }
}

bool StreamingReveal::due(double now)
{
    // A little slack keeps a timer that fires a hair early from skipping.
    if (now < m_nextStep - slack) return false;
    m_nextStep = now + interval;
    return true;
}

bool StreamingReveal::running() const { return m_timer->isActive(); }

void StreamingReveal::stop() { m_timer->stop(); }

} // namespace tamb
