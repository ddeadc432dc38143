/*
 * Keeps named groups of marks over the text, where items say what is marked and live layers say
 * how it is painted. Adding or removing a group changes its layers, passes the ranges of active
 * marks to the selection manager, and asks the view to redraw. updateLayerBackgrounds fits the
 * shapes to the current layout, and paintLayers draws the shared layer list in two passes, beneath
 * and above the text. When the visible range is known, a group without a flash holds layers only
 * for marks that start near it.
 */
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/base/Utf16Text.h"

#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace wordloom {

namespace {
constexpr double kFlashDelay = 0.5;
constexpr double kFadeDuration = 0.1;
constexpr double kPopDuration = 0.1;

// An emphasis that passes this test gets a text layer and a pop on arrival, and its range joins
// the suppressed selection ranges.
bool isActiveStandard(const Emphasis &emphasis)
{
    return emphasis.style.kind == EmphasisStyle::Kind::standard && !emphasis.inactive;
}

// Gives 0 at 0, 0.75 at 0.5 and 1 at 1. Callers keep t within 0 to 1, as the parabola falls again
// beyond it.
double easeOut(double t)
{
    // The platform's ease-out curve, (0, 0) (0.58, 1) (1, 1), closely enough.
    return 1 - (1 - t) * (1 - t);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double roundHalfAway(double value)
{
    return std::round(value);
}
} // namespace

QColor &EmphasisColors::active()
{
    // The find-highlight yellow of the platform the engine came from.
    static QColor color(0xFF, 0xFF, 0x00);
    return color;
}

QColor &EmphasisColors::inactive()
{
    static QColor color = [] {
        QColor grey(0xAA, 0xAA, 0xAA);
        grey.setAlphaF(0.22);
        return grey;
    }();
    return color;
}

QColor &EmphasisColors::chipText()
{
    static QColor color(Qt::black);
    return color;
}

// Once a fade has begun, the layer's own opacity no longer counts. After 0.05 s of the 0.1 s fade,
// t is 0.5 and the answer 0.25; the clamp holds it at 0 from the end of the fade until finishFade
// removes the layer.
double EmphasisLayer::opacityAt(double now) const
{
    if (!fadeStart)
        return opacity;
    const double t = std::clamp((now - *fadeStart) / kFadeDuration, 0.0, 1.0);
    return 1.0 - easeOut(t);
}

// The eased progress reaches 0.3 at about t = 0.16, so the peak of 1.25 comes after some 0.016 s.
// At 0.05 s the progress is 0.75 and the scale about 1.09. Past the end the answer is 1, so a
// finished pop needs no clearing.
double EmphasisLayer::scaleAt(double now) const
{
    if (!popStart)
        return 1;
    const double t = (now - *popStart) / kPopDuration;
    if (t <= 0 || t >= 1)
        return 1;
    // Key frames 1, 1.25, 1 at 0, 0.3 and 1 of an ease-out progress.
    const double progress = easeOut(t);
    if (progress < 0.3)
        return 1 + 0.25 * progress / 0.3;
    return 1.25 - 0.25 * (progress - 0.3) / 0.7;
}

EmphasisManager::EmphasisManager(TextView *textView) : m_textView(textView) {}

// Only the frame timer is kept and can be cancelled. The flash and fade callbacks hold a weak
// token instead and return once it has expired.
EmphasisManager::~EmphasisManager()
{
    if (m_animationTimer)
        m_animationTimer->cancel();
}

// Pop and fade starts are taken from this clock and later compared with it, so both sides must
// come through here.
double EmphasisManager::now() const
{
    if (TextView *view = m_textView.data())
        return view->clock().now();
    return EngineClock::shared().now();
}

// --- Redrawing ---

namespace {
// More layers than this (every match of a search) redraw the whole view.
constexpr std::size_t kMostRedrawnRects = 64;

// Where a layer may paint: its shape with its border and shadow, and as
// much again as half its larger side for a popping layer's growth.
QRectF paintedRect(const EmphasisLayer &layer)
{
    // A standard mark of 40 by 16 becomes 46 by 22 with the border and 46 by 23.5 with its shadow,
    // and then gains 23 + 2 + 1.5 = 26.5 on each side.
    const QRectF shape = layer.isText ? layer.textFrame : layer.bounds.adjusted(-3, -3, 3, 3);
    const QRectF painted = layer.isText ? shape : shape.united(shape.translated(layer.shadowOffset));
    const double margin = std::max(painted.width(), painted.height()) / 2 + 2 + layer.shadowRadius;
    return painted.adjusted(-margin, -margin, margin, margin);
}
} // namespace

// Callers read this before a change as well as after it, since a removed layer can no longer tell
// where it painted. An unknown group gives an empty list, and layers with an empty path or frame
// are left out.
std::vector<QRectF> EmphasisManager::paintedRects(const std::string &groupId) const
{
    std::vector<QRectF> rects;
    const auto found = m_groups.find(groupId);
    if (found == m_groups.end())
        return rects;
    for (const auto &[id, live] : found->second.live) {
        if (live.layer && !live.layer->path.isEmpty())
            rects.push_back(paintedRect(*live.layer));
        if (live.textLayer && !live.textLayer->textFrame.isEmpty())
            rects.push_back(paintedRect(*live.textLayer));
    }
    return rects;
}

void EmphasisManager::redrawRects(const std::vector<QRectF> &rects)
{
    TextView *view = m_textView.data();
    if (!view)
        return;
    if (rects.size() > kMostRedrawnRects) {
        view->setNeedsDisplay();
        return;
    }
    for (const QRectF &rect : rects)
        view->setNeedsDisplayInRect(rect);
}

// --- Groups ---

void EmphasisManager::addEmphases(const std::vector<Emphasis> &emphases, const std::string &groupId)
{
    // Forgetting the last layout's state makes the next updateLayerBackgrounds lay the groups out,
    // even if neither text nor view has changed.
    m_laidOutFrom.reset();
    TextView *view = m_textView.data();
    // Saved at the first add only, so later adds do not overwrite it. removeAllEmphases puts it
    // back; removeEmphases leaves it alone.
    if (!m_originalSelectionColor)
        m_originalSelectionColor = view ? view->selectionManager()->selectionBackgroundColor : QColor(0xB3, 0xD7, 0xFF);

    // What looks different: where the group's layers painted, and where
    // they paint now.
    std::vector<QRectF> redrawn = paintedRects(groupId);
    std::vector<Item> items;
    if (auto existing = m_groups.find(groupId); existing != m_groups.end()) {
        // Earlier items stay in the group with their ids, but their layers go and are built again
        // below together with the new ones.
        for (auto &[id, live] : existing->second.live)
            removeLiveLayer(live);
        items = existing->second.items;
    }
    // Sorting moves items about, so flash callbacks and the live map find an item by this id and
    // not by its index.
    for (const Emphasis &emphasis : emphases)
        items.push_back({m_nextEmphasisId++, emphasis});
    // layoutLiveLayers finds the visible items by binary search on the location, so the order must
    // hold. The stable sort keeps items with equal starts in the order they were added.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.emphasis.range.location < b.emphasis.range.location; });
    Group group;
    group.items = std::move(items);
    group.hasFlash = std::any_of(group.items.begin(), group.items.end(), [](const Item &item) { return item.emphasis.flash; });
    Group &stored = m_groups[groupId] = std::move(group);

    // Only the emphases passed in now may select; items the group already held do not select
    // again.
    std::vector<TextRange> toSelect;
    for (const Emphasis &emphasis : emphases) {
        if (emphasis.selectInDocument)
            toSelect.push_back(emphasis.range);
    }
    if (view && !toSelect.empty()) {
        view->selectionManager()->setSelectedRanges(toSelect);
        view->scrollSelectionToVisible();
        view->setNeedsDisplay();
    }
    // The ranges are gathered from m_groups, so the group has to be stored before this call.
    updateSuppressedSelectionRanges();

    // One flashing item sends the whole group this way, with a layer for every item wherever it
    // lies. The visibility pass could drop a layer, and the flash callback, finding no entry for
    // it, would never remove the item.
    if (stored.hasFlash) {
        for (const Item &item : stored.items)
            stored.live[item.id] = createLiveLayer(item.emphasis, true);
        for (const Item &item : stored.items) {
            if (item.emphasis.flash)
                scheduleFlash(groupId, item, stored.live[item.id]);
        }
    } else {
        layoutLiveLayers(stored, true);
    }
    // Comes after the layers are made, because it books a frame only if some layer is already
    // popping or fading.
    scheduleAnimationFrames();
    const std::vector<QRectF> painted = paintedRects(groupId);
    redrawn.insert(redrawn.end(), painted.begin(), painted.end());
    redrawRects(redrawn);
}

void EmphasisManager::replaceEmphases(const std::vector<Emphasis> &emphases, const std::string &groupId)
{
    if (takeRangesInPlace(emphases, groupId))
        return;
    // The group must go first, since addEmphases would keep its old items beside the new ones.
    removeEmphases(groupId);
    addEmphases(emphases, groupId);
}

bool EmphasisManager::takeRangesInPlace(const std::vector<Emphasis> &emphases, const std::string &groupId)
{
    // A group that comes back drawn exactly where and as it is (a bracket
    // pair the caret stays inside, moved along by a key typed on another
    // line) takes its new ranges without drawing anything again.
    const auto found = m_groups.find(groupId);
    if (found == m_groups.end() || found->second.hasFlash || found->second.items.size() != emphases.size())
        return false;
    Group &group = found->second;
    m_laidOutFrom.reset();
    std::vector<Emphasis> sorted = emphases;
    // Sorted by the same rule as the group's items, so that equal indexes can be compared pair by
    // pair.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Emphasis &a, const Emphasis &b) { return a.range.location < b.range.location; });
    // This loop only compares and the next one writes. A mismatch at the last item thus leaves
    // every stored item as it was, and the caller rebuilds the group.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Emphasis &was = group.items[i].emphasis;
        const Emphasis &is = sorted[i];
        // Selecting happens in addEmphases alone, so an emphasis that asks for it cannot be taken
        // in place.
        if (!(was.style == is.style) || was.flash || is.flash || was.inactive != is.inactive || is.selectInDocument)
            return false;
        const auto live = group.live.find(group.items[i].id);
        // An item without a layer has no path to compare, and one with a text layer would need its
        // words compared too. Both take the full route.
        if (live == group.live.end() || live->second.textLayer)
            return false;
        const std::optional<QPainterPath> path = emphasisPath(is);
        if (!path || !(*path == live->second.layer->path))
            return false;
    }
    for (std::size_t i = 0; i < sorted.size(); ++i)
        group.items[i].emphasis = sorted[i];
    updateSuppressedSelectionRanges();
    return true;
}

void EmphasisManager::removeEmphases(const std::string &groupId)
{
    m_laidOutFrom.reset();
    // Has to be read before the layers are dropped and the group erased. For an unknown group it
    // is empty and nothing is redrawn.
    const std::vector<QRectF> redrawn = paintedRects(groupId);
    if (auto found = m_groups.find(groupId); found != m_groups.end()) {
        for (auto &[id, live] : found->second.live)
            removeLiveLayer(live);
        m_groups.erase(found);
    }
    updateSuppressedSelectionRanges();
    redrawRects(redrawn);
}

void EmphasisManager::removeAllEmphases()
{
    m_laidOutFrom.reset();
    for (auto &[id, group] : m_groups) {
        for (auto &[itemId, live] : group.live)
            removeLiveLayer(live);
    }
    m_groups.clear();
    updateSuppressedSelectionRanges();
    TextView *view = m_textView.data();
    // The saved colour is put back and then forgotten, so the next addEmphases saves whichever
    // colour is in force by then.
    if (m_originalSelectionColor && view)
        view->selectionManager()->selectionBackgroundColor = *m_originalSelectionColor;
    m_originalSelectionColor.reset();
    if (view)
        view->setNeedsDisplay();
}

// Items come back ordered by location, not as they were passed in, and flashing ones are missing
// once they have faded. An unknown group gives an empty list.
std::vector<Emphasis> EmphasisManager::getEmphases(const std::string &groupId) const
{
    std::vector<Emphasis> result;
    if (auto found = m_groups.find(groupId); found != m_groups.end()) {
        for (const Item &item : found->second.items)
            result.push_back(item.emphasis);
    }
    return result;
}

// Built anew from every group on each call, so two groups that mark the same range need no
// counting: removing one still leaves the other's range in the list.
void EmphasisManager::updateSuppressedSelectionRanges()
{
    TextView *view = m_textView.data();
    if (!view)
        return;
    std::vector<TextRange> ranges;
    for (const auto &[id, group] : m_groups) {
        for (const Item &item : group.items) {
            if (isActiveStandard(item.emphasis))
                ranges.push_back(item.emphasis.range);
        }
    }
    view->selectionManager()->setSuppressedSelectionRanges(ranges);
}

// --- Layers ---

void EmphasisManager::insertLayer(const std::shared_ptr<EmphasisLayer> &layer, bool atShapeIndex)
{
    // Shapes go to index 1, or 0 in an empty list, and text layers to the end. Shapes A, B and C
    // added in turn therefore stand as A, C, B, and paintLayers keeps that order among equal z
    // positions.
    if (atShapeIndex)
        m_layers.insert(m_layers.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(m_layers.size())), layer);
    else
        m_layers.push_back(layer);
}

void EmphasisManager::removeLayer(const std::shared_ptr<EmphasisLayer> &layer)
{
    // A mark without a text layer passes null here.
    if (!layer)
        return;
    // A flash callback may still share this layer, so its times are cleared as it leaves the list.
    layer->popStart.reset();
    layer->fadeStart.reset();
    std::erase(m_layers, layer);
}

void EmphasisManager::removeLiveLayer(LiveLayer &live)
{
    removeLayer(live.layer);
    removeLayer(live.textLayer);
}

// Brings a group's layers in line with its items. With a known visible range, only items that
// start within visibleMargin of it have layers, so a search with thousands of matches keeps few of
// them. Without one, every item gets a layer.
void EmphasisManager::layoutLiveLayers(Group &group, bool animated)
{
    TextView *view = m_textView.data();
    const std::optional<TextRange> visible = view ? view->visibleTextRange() : std::nullopt;
    if (view && visible) {
        const TextOffset windowStart = visible->location - visibleMargin;
        const TextOffset windowEnd = visible->end() + visibleMargin;
        // Were the margin 500 and the visible range 1000 to 3000, items starting from 500 through
        // 3500 would be taken, both ends included.
        auto first = std::lower_bound(group.items.begin(), group.items.end(), windowStart,
                                      [](const Item &item, TextOffset start) { return item.emphasis.range.location < start; });
        std::unordered_set<int> wanted;
        for (auto it = first; it != group.items.end() && it->emphasis.range.location <= windowEnd; ++it) {
            wanted.insert(it->id);
            // A layer that exists is only reshaped, so it does not pop again. One made because its
            // text scrolled into view comes from updateLayerBackgrounds with animated off and
            // appears without a pop.
            if (auto live = group.live.find(it->id); live != group.live.end())
                relayoutLiveLayer(live->second, it->emphasis);
            else
                group.live[it->id] = createLiveLayer(it->emphasis, animated);
        }
        for (auto it = group.live.begin(); it != group.live.end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            // The layers leave m_layers before their entry is erased; otherwise they would go on
            // being painted with nothing left to remove them.
            removeLiveLayer(it->second);
            it = group.live.erase(it);
        }
        return;
    }
    for (const Item &item : group.items) {
        auto live = group.live.find(item.id);
        if (live == group.live.end())
            live = group.live.emplace(item.id, createLiveLayer(item.emphasis, animated)).first;
        relayoutLiveLayer(live->second, item.emphasis);
    }
}

EmphasisManager::LiveLayer EmphasisManager::createLiveLayer(const Emphasis &emphasis, bool animated)
{
    // Without a path the layer starts with an empty one, and relayoutLiveLayer fills it in once
    // the layout can give a shape.
    const QPainterPath path = emphasisPath(emphasis).value_or(QPainterPath());
    LiveLayer live;
    live.layer = makeShapeLayer(emphasis, path);
    insertLayer(live.layer, true);
    if (isActiveStandard(emphasis)) {
        live.textLayer = makeTextLayer(emphasis);
        if (live.textLayer)
            insertLayer(live.textLayer, false);
    }
    // Only the shape pops. The text layer gets no start time, so the words stay still while the
    // mark grows behind them.
    if (animated && isActiveStandard(emphasis))
        live.layer->popStart = now();
    return live;
}

void EmphasisManager::relayoutLiveLayer(LiveLayer &live, const Emphasis &emphasis)
{
    const auto path = emphasisPath(emphasis);
    // With no path to be had, the old shape stays as it is.
    if (!path)
        return;
    live.layer->path = *path;
    live.layer->bounds = path->boundingRect();
    // Makes up for a text layer that could not be built when the mark was created.
    if (!live.textLayer && isActiveStandard(emphasis)) {
        live.textLayer = makeTextLayer(emphasis);
        if (live.textLayer)
            insertLayer(live.textLayer, false);
    }
    if (!live.textLayer)
        return;
    // The shift must equal the one in makeTextLayer, as paintLayers takes it off again when it
    // places the words.
    live.textLayer->textFrame = path->boundingRect().translated(0, 1);
}

// Null means that no shape can be given now: the view, its storage or its layout is gone, or the
// range ends past the text, as it may after a deletion.
std::optional<QPainterPath> EmphasisManager::emphasisPath(const Emphasis &emphasis) const
{
    TextView *view = m_textView.data();
    if (!view || !view->textStorage() || !view->layoutManager())
        return std::nullopt;
    TextLayoutManager &layout = *view->layoutManager();
    if (emphasis.range.end() > view->textStorage()->length())
        return std::nullopt;
    const double lineHeight = layout.estimateLineHeight();
    const double multiplier = layout.lineHeightMultiplier();
    const double offset = (lineHeight - lineHeight / multiplier) * 0.25;

    // A line across each of the range's rects, at the height `yOf` gives.
    const auto lineAcross = [&](auto yOf) {
        QPainterPath path;
        for (const QRectF &rect : layout.rectsFor(emphasis.range)) {
            const double y = yOf(rect);
            path.moveTo(rect.left(), y);
            path.lineTo(rect.right(), y);
        }
        return path;
    };
    switch (emphasis.style.kind) {
    case EmphasisStyle::Kind::outline:
        // The radius equals the cornerRadius that makeShapeLayer gives an outline, so fill and
        // border have the same corners.
        return layout.roundedPathForRange(emphasis.range, 2.5);
    case EmphasisStyle::Kind::standard:
        return layout.roundedPathForRange(emphasis.range, 4);
    case EmphasisStyle::Kind::underline:
        // The one-point pen is centred on this line, so the extra half puts its lower edge at the
        // rect's bottom less the offset.
        return lineAcross([&](const QRectF &rect) { return rect.bottom() - offset - 0.5; });
    case EmphasisStyle::Kind::strikethrough:
        // Always ends on a half, so that a one-point pen fills one whole row. A centre at 10.2
        // gives round(10.7) - 0.5 = 10.5, a stroke from 10 to 11.
        return lineAcross([](const QRectF &rect) { return roundHalfAway(rect.center().y() + 0.5) - 0.5; });
    case EmphasisStyle::Kind::squiggle: {
        QPainterPath path;
        for (const QRectF &rect : layout.rectsFor(emphasis.range)) {
            const double width = rect.width() <= 5 ? 5 : rect.width();
            // The period is stretched to fit a whole number of peaks. Were the half period 3, a
            // width of 20 would give 7 peaks about 2.86 apart, the first about 1.43 in. At least
            // two keep one peak up and one down on the narrowest mark.
            const int peaks = std::max(2, int(roundHalfAway(width / squiggleHalfPeriod)));
            const double y = rect.bottom() - offset - 1;
            path.moveTo(rect.left(), y);
            for (int j = 0; j < peaks; ++j) {
                const double x = rect.left() + (width / peaks) * (j + 0.5);
                // Vertical coordinates grow downwards, so even peaks point up and odd ones down.
                path.lineTo(x, j % 2 == 0 ? y - squiggleAmplitude : y + squiggleAmplitude);
            }
            path.lineTo(rect.left() + width, y);
        }
        return path;
    }
    }
    // Each kind returns above, so only a value outside the enum comes here.
    return std::nullopt;
}

std::shared_ptr<EmphasisLayer> EmphasisManager::makeShapeLayer(const Emphasis &emphasis, const QPainterPath &path) const
{
    auto layer = std::make_shared<EmphasisLayer>();
    const EmphasisStyle &style = emphasis.style;
    switch (style.kind) {
    case EmphasisStyle::Kind::underline:
    case EmphasisStyle::Kind::strikethrough:
        layer->lineWidth = 1;
        layer->lineCap = Qt::FlatCap;
        layer->strokeColor = style.color;
        layer->opacity = emphasis.flash ? 0 : 1;
        layer->zPosition = 1;
        break;
    case EmphasisStyle::Kind::squiggle:
        layer->lineWidth = 1;
        layer->lineCap = Qt::RoundCap;
        layer->lineJoin = Qt::RoundJoin;
        layer->strokeColor = style.color;
        layer->opacity = emphasis.flash ? 0 : 1;
        layer->zPosition = 1;
        break;
    case EmphasisStyle::Kind::outline:
        layer->cornerRadius = 2.5;
        if (style.border) {
            layer->borderColor = style.color;
            layer->borderWidth = 0.5;
        }
        if (style.fill)
            layer->fillColor = style.color;
        layer->opacity = emphasis.flash ? 0 : 1;
        layer->zPosition = 1;
        break;
    case EmphasisStyle::Kind::standard:
        layer->cornerRadius = 4;
        layer->shadowColor = Qt::black;
        layer->shadowOffset = QPointF(0, 1.5);
        layer->shadowRadius = 1.5;
        if (emphasis.inactive) {
            layer->fillColor = EmphasisColors::inactive();
            layer->shadowOpacity = 0;
            // A negative position puts the mark in the pass beneath the text. The active mark at 1
            // is painted over the text and covers it, which is why a text layer at 2 paints the
            // words again.
            layer->zPosition = -1;
        } else {
            layer->fillColor = EmphasisColors::active();
            layer->shadowOpacity = 0.5;
            layer->zPosition = 1;
        }
        layer->opacity = 1;
        break;
    }
    layer->path = path;
    layer->bounds = path.boundingRect();
    return layer;
}

// Paints the marked words once more on top of an active mark. On null, createLiveLayer goes
// without a text layer and relayoutLiveLayer tries again later.
std::shared_ptr<EmphasisLayer> EmphasisManager::makeTextLayer(const Emphasis &emphasis) const
{
    TextView *view = m_textView.data();
    if (!view || !view->layoutManager() || !view->textStorage())
        return nullptr;
    TextStorage &storage = *view->textStorage();
    if (emphasis.range.end() > storage.length())
        return nullptr;
    // Uses the same radius as the shape, so the words are placed from the same bounding box as the
    // mark beneath them.
    const auto path = view->layoutManager()->roundedPathForRange(emphasis.range, 4);
    if (!path)
        return nullptr;
    auto layer = std::make_shared<EmphasisLayer>();
    layer->isText = true;
    layer->zPosition = 2;
    layer->textFrame = path->boundingRect().translated(0, 1);
    const std::u16string text = storage.substring(emphasis.range);
    layer->text = qStringOfUnits(text);
    // The whole text takes the attributes of its first unit. An empty range may sit at the very
    // end of the text, where there is no unit to ask, so it takes the defaults.
    const TextAttributes attributes = emphasis.range.length > 0 ? storage.attributes(emphasis.range.location) : TextAttributes{};
    layer->font = resolvedFont(storage.baseAttributes(), attributes);
    if (attributes.kern)
        layer->font.setLetterSpacing(QFont::AbsoluteSpacing, *attributes.kern);
    layer->textColor = EmphasisColors::chipText();
    return layer;
}

// --- Flash ---

void EmphasisManager::scheduleFlash(const std::string &groupId, const Item &item, const LiveLayer &live)
{
    TextView *view = m_textView.data();
    EngineClock &clock = view ? view->clock() : EngineClock::shared();
    std::weak_ptr<bool> alive = m_alive;
    const int itemId = item.id;
    // The copy of live shares ownership of the layers, so they exist for as long as this callback
    // does.
    clock.schedule(kFlashDelay, [this, alive, groupId, itemId, live]() {
        if (alive.expired())
            return;
        // The group may have been removed during the wait, and then there is nothing to fade.
        auto group = m_groups.find(groupId);
        if (group == m_groups.end() || !group->second.live.count(itemId))
            return;
        fadeOut(groupId, itemId, live);
    });
}

void EmphasisManager::fadeOut(const std::string &groupId, int itemId, LiveLayer live)
{
    const double start = now();
    // The fade is only this start time: opacityAt works out the opacity from it at each paint. A
    // timer of its own, booked below, ends the fade.
    live.layer->fadeStart = start;
    if (live.textLayer)
        live.textLayer->fadeStart = start;
    // Must follow the start times, since no frame is booked while nothing is animating.
    scheduleAnimationFrames();
    TextView *view = m_textView.data();
    EngineClock &clock = view ? view->clock() : EngineClock::shared();
    std::weak_ptr<bool> alive = m_alive;
    clock.schedule(kFadeDuration, [this, alive, groupId, itemId, live]() {
        if (!alive.expired())
            finishFade(groupId, itemId, live);
    });
}

// Takes the mark out for good: its layers, its live entry and its item, and the group as well when
// that was the last item.
void EmphasisManager::finishFade(const std::string &groupId, int itemId, const LiveLayer &live)
{
    m_laidOutFrom.reset();
    // These are the layers the fade began with. The entry looked up below may hold others if the
    // group was rebuilt meanwhile, so both are removed.
    std::erase(m_layers, live.layer);
    if (live.textLayer)
        std::erase(m_layers, live.textLayer);
    auto group = m_groups.find(groupId);
    if (group != m_groups.end()) {
        if (auto entry = group->second.live.find(itemId); entry != group->second.live.end()) {
            removeLiveLayer(entry->second);
            group->second.live.erase(entry);
        }
        std::erase_if(group->second.items, [itemId](const Item &item) { return item.id == itemId; });
        if (group->second.items.empty())
            m_groups.erase(group);
    }
    if (TextView *view = m_textView.data())
        view->setNeedsDisplay();
}

// --- Drawing ---

EmphasisManager::LaidOutFrom EmphasisManager::laidOutFrom() const
{
    // A snapshot of what the shapes depend on: the text, its lines and typesetting, the line
    // height and the visible range. Two equal snapshots mean that the laid-out shapes still hold.
    // Without a view the fields keep their defaults.
    LaidOutFrom from;
    TextView *view = m_textView.data();
    if (!view)
        return from;
    if (const TextStorage *storage = view->textStorage()) {
        from.storage = storage;
        from.revision = storage->revision();
        from.length = storage->length();
    }
    if (TextLayoutManager *layout = view->layoutManager()) {
        from.layout = layout;
        from.lineChanges = layout->lineStorage().changes();
        from.typesets = layout->typesetCount();
        from.lineHeight = layout->estimateLineHeight();
        from.lineHeightMultiplier = layout->lineHeightMultiplier();
    }
    from.visible = view->visibleTextRange();
    return from;
}

void EmphasisManager::updateLayerBackgrounds()
{
    if (m_groups.empty())
        return;
    const LaidOutFrom before = laidOutFrom();
    // A repeated draw with nothing changed ends here, without asking the layout for a single path.
    if (m_laidOutFrom == before)
        return;
    ++m_layerRefreshCount;
    for (auto &[id, group] : m_groups) {
        if (!group.hasFlash) {
            layoutLiveLayers(group, false);
            continue;
        }
        // A flash group is only reshaped. The visibility pass would drop layers whose callbacks
        // still look for them, and a faded item must not get a layer again.
        for (const Item &item : group.items) {
            if (auto live = group.live.find(item.id); live != group.live.end())
                relayoutLiveLayer(live->second, item.emphasis);
        }
    }
    // Laying out may type lines it looked at for the first time, which can
    // move what was laid out before them: then the next draw lays out again.
    if (laidOutFrom() == before)
        m_laidOutFrom = before;
    else
        m_laidOutFrom.reset();
}

// Clips the area of each layer to the band and leaves out those with nothing inside it. The rects
// follow the layer list, so they may overlap and are not sorted from top to bottom.
std::vector<QRectF> EmphasisManager::drawnRows(const QRectF &band) const
{
    std::vector<QRectF> rows;
    for (const auto &layer : m_layers) {
        // What paintLayers may touch: the shape with its border and shadow,
        // half a row more each way for a popping layer's growth.
        const QRectF shape = layer->isText ? layer->textFrame : layer->bounds.adjusted(-3, -3, 3, 3);
        const QRectF painted = layer->isText ? shape : shape.united(shape.translated(layer->shadowOffset));
        // A standard mark 16 high is 23.5 high with border and shadow, which gives 11.75 + 2 + 1.5
        // = 15.25 on every side.
        const double pad = std::max(painted.height() / 2, 0.0) + 2 + layer->shadowRadius;
        const double y0 = std::max(painted.top() - pad, band.top());
        const double y1 = std::min(painted.bottom() + pad, band.bottom());
        const double x0 = std::max(painted.left() - pad, band.left());
        const double x1 = std::min(painted.right() + pad, band.right());
        if (y1 > y0 && x1 > x0)
            rows.emplace_back(x0, y0, x1 - x0, y1 - y0);
    }
    return rows;
}

// popStart stays set after a pop has ended, so the time gone by decides and not the mere presence
// of a start.
bool EmphasisManager::isAnimating() const
{
    const double time = now();
    for (const auto &layer : m_layers) {
        if (layer->popStart && time - *layer->popStart < kPopDuration)
            return true;
        if (layer->fadeStart && time - *layer->fadeStart < kFadeDuration)
            return true;
    }
    return false;
}

// Books one frame at a time: each callback redraws and calls this again, and the chain ends by
// itself once nothing moves. While a frame is pending a second call books no other, so marks added
// together share their frames.
void EmphasisManager::scheduleAnimationFrames()
{
    TextView *view = m_textView.data();
    if (!view || !isAnimating() || (m_animationTimer && m_animationTimer->isPending()))
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_animationTimer = view->clock().schedule(1.0 / 60.0, [this, alive]() {
        if (alive.expired())
            return;
        // Cleared first, so that the timer now firing cannot hold back the frame booked at the end
        // of this callback.
        m_animationTimer.reset();
        if (TextView *target = m_textView.data()) {
            // Only the layers popping or fading in look different.
            const double time = now();
            for (const auto &layer : m_layers) {
                // The last frame may fire just after the motion ended, say at 0.11 s of a 0.1 s
                // pop. The extra 1/30 s, or two frames, still redraws the layer then, so it is not
                // left on screen at a scale above 1.
                const bool popping = layer->popStart && time - *layer->popStart < kPopDuration + 1.0 / 30.0;
                const bool fading = layer->fadeStart && time - *layer->fadeStart < kFadeDuration + 1.0 / 30.0;
                if (!popping && !fading)
                    continue;
                // A shape layer fills in only its bounds and a text layer only its textFrame; the
                // other one is empty and is skipped.
                for (const QRectF &bounds : {layer->bounds, layer->textFrame}) {
                    if (bounds.isEmpty())
                        continue;
                    const double margin = std::max(bounds.width(), bounds.height()) / 2 + 2;
                    target->setNeedsDisplayInRect(bounds.adjusted(-margin, -margin, margin, margin));
                }
            }
        }
        scheduleAnimationFrames();
    });
}

void EmphasisManager::paintLayers(QPainter &painter, const QRectF &dirtyRect, bool aboveText) const
{
    const double time = now();
    std::vector<const EmphasisLayer *> ordered;
    for (const auto &layer : m_layers) {
        // Skips the layers of the other pass. A z position of -1 with aboveText set compares true
        // with true and is passed over; 1 or 2 compares false with true and is kept.
        if ((layer->zPosition < 0) == aboveText)
            continue;
        ordered.push_back(layer.get());
    }
    // Sorts pointers, which leaves m_layers untouched. Equal positions stay in list order, and
    // text layers at 2 come after the shapes at 1.
    std::stable_sort(ordered.begin(), ordered.end(), [](const EmphasisLayer *a, const EmphasisLayer *b) { return a->zPosition < b->zPosition; });
    for (const EmphasisLayer *layer : ordered) {
        const double opacity = layer->opacityAt(time);
        if (opacity <= 0)
            continue;
        if (layer->isText) {
            if (layer->text.isEmpty() || !layer->textFrame.intersects(dirtyRect))
                continue;
            painter.save();
            painter.setOpacity(opacity);
            painter.setFont(layer->font);
            painter.setPen(layer->textColor);
            // drawText takes the baseline of the text, so the font's ascent is added to the top of
            // the frame.
            const QFontMetricsF metrics(layer->font);
            const QRectF frame = layer->textFrame;
            // The frame sits one point below the text it repaints.
            painter.drawText(QPointF(frame.left(), frame.top() - 1 + metrics.ascent()), layer->text);
            painter.restore();
            continue;
        }
        const QRectF bounds = layer->bounds.adjusted(-3, -3, 3, 3).translated(layer->shadowOffset);
        if (!bounds.united(layer->bounds.adjusted(-3, -3, 3, 3)).intersects(dirtyRect))
            continue;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        const double scale = layer->scaleAt(time);
        if (scale != 1) {
            // Moving the centre to the origin and back makes the mark grow evenly on all sides: at
            // a scale of 1.25 about a centre of 100, an edge at 80 goes to 75.
            const QPointF center = layer->bounds.center();
            painter.translate(center);
            painter.scale(scale, scale);
            painter.translate(-center);
        }
        if (layer->shadowOpacity > 0 && layer->fillColor.isValid()) {
            QColor shadow = layer->shadowColor;
            // The shadow is a flat, shifted copy of the shape, not a blurred one. Black at a
            // shadowOpacity of 0.5 ends up with an alpha of 1 * 0.5 * 0.5 = 0.25.
            shadow.setAlphaF(shadow.alphaF() * layer->shadowOpacity * 0.5);
            painter.fillPath(layer->path.translated(layer->shadowOffset), shadow);
        }
        // A colour that is not valid switches its part off, so the same steps serve every kind of
        // mark.
        if (layer->fillColor.isValid())
            painter.fillPath(layer->path, layer->fillColor);
        if (layer->strokeColor.isValid() && layer->lineWidth > 0) {
            QPen pen(layer->strokeColor, layer->lineWidth, Qt::SolidLine, layer->lineCap, layer->lineJoin);
            painter.strokePath(layer->path, pen);
        }
        if (layer->borderColor.isValid() && layer->borderWidth > 0) {
            QPainterPath border;
            // Inset by half the border's width, 0.25 for a border of 0.5, so that the outer edge
            // of the stroke falls on the bounds and not outside them.
            border.addRoundedRect(layer->bounds.adjusted(layer->borderWidth / 2, layer->borderWidth / 2, -layer->borderWidth / 2,
                                                         -layer->borderWidth / 2),
                                  layer->cornerRadius, layer->cornerRadius);
            painter.strokePath(border, QPen(layer->borderColor, layer->borderWidth));
        }
        painter.restore();
    }
}

// Counts marks and not layers: a mark with a text layer still counts as one.
std::size_t EmphasisManager::liveLayerCount() const
{
    std::size_t count = 0;
    for (const auto &[id, group] : m_groups)
        count += group.live.size();
    return count;
}

std::size_t EmphasisManager::liveLayerCount(const std::string &groupId) const
{
    auto found = m_groups.find(groupId);
    return found == m_groups.end() ? 0 : found->second.live.size();
}

// The index follows the items sorted by location. Null means there is no such group or item, or
// that the item has no layer at present, as when it lies far from the visible text. The live entry
// shares ownership of the layer, so the pointer should not be kept across a change to the group.
const EmphasisLayer *EmphasisManager::layerFor(const std::string &groupId, std::size_t index) const
{
    auto found = m_groups.find(groupId);
    if (found == m_groups.end() || index >= found->second.items.size())
        return nullptr;
    auto live = found->second.live.find(found->second.items[index].id);
    return live == found->second.live.end() ? nullptr : live->second.layer.get();
}

} // namespace wordloom
