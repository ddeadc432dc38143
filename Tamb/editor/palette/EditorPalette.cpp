/*
 * Computes the editor's colours for dark and light appearance and remembers them until the theme
 * settings change. The theme key, built from the settings store, ties the parts together: the
 * background memo, the named colours and their resolved values each compare it to decide whether a
 * stored value still holds. Named colours are handed out as shared objects that compute a side
 * when it is first resolved, through a cache shared by name. The settings store and the theme
 * source can both be replaced, which empties the background memo. Separate locks guard the
 * separate caches, so the order in which they are taken matters.
 */
#include "editor/palette/EditorPalette.h"

#include "foundation/DefaultsStore.h"
#include "settings/SyntaxTheme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace tamb {

namespace {

// Null selects the application's own store. The pointer is not owned, so a chosen store must
// outlive its use here.
std::atomic<DefaultsStore *> chosenDefaults{nullptr};

DefaultsStore &paletteDefaults()
{
    DefaultsStore *store = chosenDefaults.load();
    return store ? *store : appDefaults();
}

std::mutex themeSourceLock;
std::function<const SyntaxTheme &(bool)> themeSource;

const SyntaxTheme &currentTheme(bool dark)
{
    std::function<const SyntaxTheme &(bool)> source;
    {
        std::lock_guard lock(themeSourceLock);
        // Copied under the lock and called after it, so a concurrent setThemeSource() cannot
        // destroy the function while it runs.
        source = themeSource;
    }
    return source ? source(dark) : SyntaxTheme::current(dark);
}

// Reads 0xRRGGBB and ignores the top byte: 0x0A84FF gives (10, 132, 255).
QColor fromHex(uint32_t value) { return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }

// The editor background of each appearance, with what it was computed
// from: the theme settings and the theme in force. A value computed while
// either changed is handed out but not kept.
struct BackgroundMemo {
    // Themes compare by address, so a theme edited in place still matches its old key.
    struct Key {
        std::string settings;
        const SyntaxTheme *theme = nullptr;
        bool operator==(const Key &) const = default;
    };
    std::mutex lock;
    std::map<bool, std::pair<Key, QColor>> colors;
};

BackgroundMemo &backgroundMemo()
{
    static BackgroundMemo memo;
    return memo;
}

BackgroundMemo::Key backgroundKey(bool dark) { return {EditorPalette::themeKey(), &currentTheme(dark)}; }

// `token` is the theme key both sides were computed under; a side stays empty until it is first
// asked for.
struct Resolved {
    std::string token;
    std::optional<QColor> dark, light;
};

// Held while a colour computes, so a colour computed from another one
// (on the same thread) can ask for it.
std::recursive_mutex resolvedLock;
std::map<std::string, Resolved> resolvedCache;
std::atomic<uint64_t> computations{0};

std::mutex inkLock;
std::map<std::string, std::shared_ptr<const DynamicColor>> inkCache;

QColor cachedColor(const std::string &name, const std::string &token, bool dark,
                   const std::function<QColor(bool)> &compute)
{
    std::lock_guard lock(resolvedLock);
    Resolved &entry = resolvedCache[name];
    if (entry.token != token) entry = Resolved{token, std::nullopt, std::nullopt};
    std::optional<QColor> &side = dark ? entry.dark : entry.light;
    if (side) return *side;
    ++computations;
    // Without a compute function the result is an invalid colour, which is stored like any other
    // value.
    const QColor value = compute ? compute(dark) : QColor();
    // The compute may have asked for other colours: look the entry up again.
    Resolved &stored = resolvedCache[name];
    // Inserting into the map leaves `entry` valid, but the recursive lock also admits
    // appearanceChanged() from within the compute, and that clears the map. A nested request for
    // the same name may also have changed the token.
    if (stored.token != token) stored = Resolved{token, std::nullopt, std::nullopt};
    (dark ? stored.dark : stored.light) = value;
    return value;
}

QColor inSRGB(const QColor &color)
{
    const QColor converted = color.toRgb();
    return converted.isValid() ? converted : color;
}

} // namespace

// The name is joined from the members because the parameters have been moved from by then. This
// needs `m_name` and `m_themeKey` declared before `m_colorName`, as members are initialised in
// declaration order.
DynamicColor::DynamicColor(std::string name, std::string themeKey, std::function<QColor(bool dark)> compute)
    : m_name(std::move(name)), m_themeKey(std::move(themeKey)), m_colorName(m_name + "\u00b7" + m_themeKey),
      m_compute(std::move(compute))
{
}

// Colours of the same name share one cache entry, so resolving an older colour after a theme
// change displaces the newer one's values.
QColor DynamicColor::resolve(bool dark) const { return cachedColor(m_name, m_themeKey, dark, m_compute); }

void EditorPalette::setDefaults(DefaultsStore *store)
{
    chosenDefaults.store(store);
    std::lock_guard lock(backgroundMemo().lock);
    backgroundMemo().colors.clear();
}

void EditorPalette::setThemeSource(std::function<const SyntaxTheme &(bool dark)> source)
{
    {
        // Released before the memo lock is taken. background() takes this lock while holding the
        // memo's, so nesting them the other way round here could deadlock.
        std::lock_guard lock(themeSourceLock);
        themeSource = std::move(source);
    }
    std::lock_guard lock(backgroundMemo().lock);
    // A new source may return a theme at the same address under the same settings; the key would
    // match and the old colour would be served.
    backgroundMemo().colors.clear();
}

QColor EditorPalette::background(bool dark)
{
    BackgroundMemo &memo = backgroundMemo();
    const BackgroundMemo::Key key = backgroundKey(dark);
    {
        std::lock_guard lock(memo.lock);
        auto found = memo.colors.find(dark);
        if (found != memo.colors.end() && found->second.first == key) return found->second.second;
    }
    // Computed outside the lock; kept only when nothing changed meanwhile.
    QColor result = dark ? QColor(29, 29, 31) : QColor(255, 255, 255);
    const SyntaxTheme &theme = *key.theme;
    // A theme background is mixed with pure black or white; the dark grey above applies only when
    // the theme has none.
    if (theme.background)
        result = mix(fromHex(*theme.background), dark ? QColor(0, 0, 0) : QColor(255, 255, 255),
                     theme.backgroundBlend * canvasDilution);
    std::lock_guard lock(memo.lock);
    // The key is built again with the memo lock held, which calls the theme source. A source must
    // therefore not call background() or either setter.
    if (backgroundKey(dark) == key) memo.colors[dark] = {key, result};
    return result;
}

QColor EditorPalette::foreground(bool dark)
{
    const SyntaxTheme &theme = currentTheme(dark);
    if (theme.foreground) return fromHex(*theme.foreground);
    return dark ? QColor(171, 178, 191) : QColor(0, 0, 0);
}

QColor EditorPalette::resolvedLabelColor(bool dark)
{
    // The system label colour of each appearance: near-opaque text.
    return dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f);
}

QColor EditorPalette::resolvedAccentColor(bool dark)
{
    // The desktop's highlight colour when it can be read safely (on the
    // GUI thread of a running application), else the standard blue.
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
        const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        if (highlight.isValid()) return inSRGB(highlight);
    }
    return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

QColor EditorPalette::labelTintedWithPlain(bool dark)
{
    return tintTowardsPlain(resolvedLabelColor(dark), dark, proseTintFraction);
}

QColor EditorPalette::accentWash(bool dark)
{
    const QColor base = dark ? QColor(38, 40, 46) : QColor(242, 242, 243);
    QColor wash = mix(resolvedAccentColor(dark), base, bandAccentFraction);
    // Set after mixing, because mix() returns an opaque colour.
    wash.setAlphaF(float(bandAlpha));
    return wash;
}

// `x` is the share of `a`: 0.25 of red over blue gives a quarter red and three quarters blue. The
// alpha of both inputs is dropped.
QColor EditorPalette::mix(const QColor &a, const QColor &b, double x)
{
    const QColor first = inSRGB(a), second = inSRGB(b);
    const auto channel = [x](double p, double q) { return float(x * p + (1 - x) * q); };
    return QColor::fromRgbF(channel(first.redF(), second.redF()), channel(first.greenF(), second.greenF()),
                            channel(first.blueF(), second.blueF()), 1.0f);
}

QColor EditorPalette::tintTowardsPlain(const QColor &color, bool dark, double x)
{
    QColor tinted = mix(fromHex(currentTheme(dark).plain), inSRGB(color), x);
    // Restores the alpha that mix() discarded.
    tinted.setAlphaF(color.alphaF());
    return tinted;
}

std::string EditorPalette::themeKey()
{
    const DefaultsStore &store = paletteDefaults();
    // An unset theme and one set explicitly to its fallback give the same key, so nothing is
    // recomputed between them.
    return store.string("lightSyntaxTheme").value_or("catppuccin-latte") + "|" +
           store.string("darkSyntaxTheme").value_or("bluloco-dark") + "|" + store.string("accentColorToken").value_or("");
}

std::shared_ptr<const DynamicColor> EditorPalette::dynamicColor(const std::string &name,
                                                                std::function<QColor(bool dark)> compute)
{
    const std::string key = themeKey();
    std::lock_guard lock(inkLock);
    auto found = inkCache.find(name);
    // On a hit the `compute` passed in is ignored, so one name must always stand for one
    // computation. A replaced colour lives on for those still holding it.
    if (found != inkCache.end() && found->second->themeKey() == key) return found->second;
    auto color = std::make_shared<const DynamicColor>(name, key, std::move(compute));
    inkCache[name] = color;
    return color;
}

void EditorPalette::appearanceChanged()
{
    std::lock_guard lock(resolvedLock);
    // The shared colour objects stay in use and compute again when next resolved. The background
    // memo is not touched.
    resolvedCache.clear();
}

QColor EditorPalette::findChipColor() { return QColor(255, 255, 0); }

QColor EditorPalette::findChipInactiveColor()
{
    QColor gray(170, 170, 170);
    gray.setAlphaF(0.22f);
    return gray;
}

QColor EditorPalette::findChipTextColor() { return QColor(0, 0, 0); }

// Counts cache misses since the program started; emptying the cache does not reset it.
uint64_t EditorPalette::resolvedComputations() { return computations.load(); }

} // namespace tamb
