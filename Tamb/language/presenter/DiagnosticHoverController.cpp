/*
 * Times the opening and closing of one hover card and fits it to the screen. show() waits out a
 * dwell on the main queue before present() opens a card, but swaps the content at once when a card
 * for the same range is already open. scheduleClose() starts a delayed close, which closeCheck()
 * puts off again while the pointer is on the card. m_shownKey and m_shownCard are set together
 * after the surface has taken a card and cleared together in close(). Queued work and the card's
 * toggle reach the controller through m_alive, so they do nothing once it is gone.
 */
#include "language/presenter/DiagnosticHoverController.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tamb {

namespace {

// 0.25 becomes 250,000,000 ns; the cast drops any fraction of a nanosecond.
std::chrono::nanoseconds hoverSeconds(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

} // namespace

DiagnosticHoverController::DiagnosticHoverController(Clock *clock)
    : clock(clock)
    , m_alive(std::make_shared<DiagnosticHoverController *>(this))
{
}

// m_alive is emptied first, so a callback that fires while the surface is being dismissed finds no
// controller to call.
DiagnosticHoverController::~DiagnosticHoverController()
{
    *m_alive = nullptr;
    if (m_pending) m_pending->cancel();
    if (m_closeWork) m_closeWork->cancel();
    if (surface) surface->dismiss();
}

// A screen 700 high gives 420; one 1000 high would give 600 and is held to 520.
double DiagnosticHoverController::maximumHeight(std::optional<double> screenHeight)
{
    if (!screenHeight) return cardHeightLimit;
    return std::min(*screenHeight * 0.6, cardHeightLimit);
}

// The surface and the key must agree, so a card the surface no longer shows does not count as open
// even while its key is still held.
bool DiagnosticHoverController::isShown() const { return surface && surface->isShown() && m_shownKey.has_value(); }
bool DiagnosticHoverController::hasPendingShow() const { return m_pending && !m_pending->isCancelled(); }
bool DiagnosticHoverController::hasPendingClose() const { return m_closeWork && !m_closeWork->isCancelled(); }

void DiagnosticHoverController::cancelPending()
{
    if (m_pending) m_pending->cancel();
    m_pending.reset();
}

// The fold state is read from the members, so a caller settles m_expandedDefinitions before
// calling. The sizing fields keep their defaults until fit() fills them.
DiagnosticHoverCard DiagnosticHoverController::makeCard(std::vector<DiagnosticHoverItem> items, std::optional<std::string> info,
                                                        std::optional<DependencyDetails> dependency, const Callbacks &callbacks)
{
    DiagnosticHoverCard card;
    card.items = std::move(items);
    card.info = std::move(info);
    card.dependency = std::move(dependency);
    card.definitionsShown = m_definitionsShown;
    card.expandedDefinitions = m_expandedDefinitions;
    card.onFix = callbacks.onFix;
    card.onIgnore = callbacks.onIgnore;
    card.onAction = callbacks.onAction;
    card.onRelated = callbacks.onRelated;
    std::weak_ptr<DiagnosticHoverController *> alive = m_alive;
    // The card is copied and handed to the surface, so its toggle holds the controller weakly
    // instead of capturing `this`.
    card.onToggleDefinitions = [alive] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->toggleDefinitions();
    };
    return card;
}

// The order matters: the width decides the code columns, and the height depends on both. It writes
// the columns and the scroll flag into `card`, so it must run before the card goes to the surface.
QSizeF DiagnosticHoverController::fit(DiagnosticHoverCard &card) const
{
    if (!surface) return {};
    const double width = surface->preferredWidth(card);
    const int columns = surface->codeColumns(width);
    // The natural height is measured on a copy that can do nothing.
    DiagnosticHoverCard probe = card;
    probe.scrollable = false;
    probe.codeColumns = columns;
    probe.onFix = nullptr;
    probe.onIgnore = nullptr;
    probe.onAction = nullptr;
    probe.onRelated = nullptr;
    probe.onToggleDefinitions = nullptr;
    const double natural = surface->naturalHeight(probe, width);
    const double maximum = maximumHeight(surface->screenHeight());
    card.codeColumns = columns;
    // With a maximum of 480, a natural height of 700 scrolls inside 480, while one of 300 is shown
    // whole at 300.
    card.scrollable = maximum < natural;
    return {width, std::min(maximum, natural)};
}

void DiagnosticHoverController::show(std::vector<DiagnosticHoverItem> items, std::optional<std::string> info, int definitionsShown,
                                     std::optional<DependencyDetails> dependency, wordloom::TextRange range, QRectF anchor,
                                     Callbacks callbacks)
{
    // A renewed hover always stops a pending close.
    if (m_closeWork) m_closeWork->cancel();
    m_closeWork.reset();
    if (items.empty() && !info && !dependency) return;
    m_definitionsShown = definitionsShown;

    // Built before `items` and `info` are moved away. The order of ids and action titles counts in
    // the comparison.
    ContentKey key{range, {}, info, {}, dependency};
    for (const DiagnosticHoverItem &item : items) {
        key.ids.push_back(item.diagnostic.id);
        for (const LSPCodeAction &action : item.actions) key.actionTitles.push_back(action.title);
    }

    if (isShown() && m_shownKey->range == key.range) {
        // Nothing changed, so the open card keeps its fold state and its callbacks.
        if (*m_shownKey == key) return;
        // New documentation folds the definitions line again; a change in the quick fixes alone
        // leaves it as the user set it.
        if (m_shownKey->info != key.info) m_expandedDefinitions = false;
        DiagnosticHoverCard card = makeCard(std::move(items), std::move(info), std::move(dependency), callbacks);
        const QSizeF size = fit(card);
        // No anchor is passed: the card stays where it was opened.
        surface->replace(card, size);
        m_shownCard = std::move(card);
        m_shownKey = std::move(key);
        return;
    }
    if (isShown() && m_shownKey == key) return;

    cancelPending();
    // Read before `items` is moved into the closure below; afterwards it could look empty and pick
    // the wrong dwell.
    const double dwell = items.empty() ? documentationDwell : itemsDwell;
    std::weak_ptr<DiagnosticHoverController *> alive = m_alive;
    m_pending = mainQueue().asyncAfter(
        hoverSeconds(dwell),
        [alive, items = std::move(items), info = std::move(info), dependency = std::move(dependency), key = std::move(key), anchor,
         callbacks = std::move(callbacks)] {
            auto strong = alive.lock();
            if (strong && *strong) (*strong)->present(items, info, dependency, key, anchor, callbacks);
        },
        clock);
}

void DiagnosticHoverController::present(std::vector<DiagnosticHoverItem> items, std::optional<std::string> info,
                                        std::optional<DependencyDetails> dependency, ContentKey key, QRectF anchor, Callbacks callbacks)
{
    // This work is the one now running, so it is let go before close() would cancel it.
    m_pending.reset();
    if (!surface || !surface->canPresent()) return;
    // Every new card starts with its definitions line folded.
    close();
    // Built after close(), which resets the fold flag that makeCard() reads.
    DiagnosticHoverCard card = makeCard(std::move(items), std::move(info), std::move(dependency), callbacks);
    const QSizeF size = fit(card);
    surface->present(card, anchor, size);
    m_shownCard = std::move(card);
    m_shownKey = std::move(key);
}

void DiagnosticHoverController::toggleDefinitions()
{
    if (!surface || !m_shownCard) return;
    m_expandedDefinitions = !m_expandedDefinitions;
    // Works on a copy that replaces m_shownCard at the end. The key is left alone, so a renewed
    // hover with equal content does not fold the card again.
    DiagnosticHoverCard card = *m_shownCard;
    card.expandedDefinitions = m_expandedDefinitions;
    const QSizeF size = fit(card);
    surface->replace(card, size);
    m_shownCard = std::move(card);
}

void DiagnosticHoverController::scheduleClose()
{
    if (!isShown()) return;
    // A repeated call restarts the delay instead of adding a second timer.
    if (m_closeWork) m_closeWork->cancel();
    std::weak_ptr<DiagnosticHoverController *> alive = m_alive;
    m_closeWork = mainQueue().asyncAfter(
        hoverSeconds(closeDelay),
        [alive] {
            auto strong = alive.lock();
            if (strong && *strong) (*strong)->closeCheck();
        },
        clock);
}

void DiagnosticHoverController::closeCheck()
{
    // Cleared first, so that hasPendingClose() is true afterwards only if the close is scheduled
    // again.
    m_closeWork.reset();
    if (!isShown()) return;
    // The card stays while the pointer rests on it; the test repeats.
    if (surface->containsPointer()) scheduleClose();
    else close();
}

void DiagnosticHoverController::close()
{
    cancelPending();
    if (m_closeWork) m_closeWork->cancel();
    m_closeWork.reset();
    if (surface) surface->dismiss();
    m_shownKey.reset();
    m_shownCard.reset();
    m_expandedDefinitions = false;
}

} // namespace tamb
