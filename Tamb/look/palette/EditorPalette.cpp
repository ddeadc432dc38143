#include "look/palette/EditorPalette.h"

#include <algorithm>
#include <cmath>

#include "foundation/DefaultsStore.h"
#include "look/palette/SyntaxTheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

namespace tamb {

namespace {

std::atomic<DefaultsStore *> chosenDefaults{nullptr};

DefaultsStore &paletteDefaults()
{
    DefaultsStore *store = chosenDefaults.load();
    return store ? *store : appDefaults();
}

std::mutex themeSourceLock;
std::function<const SyntaxTheme &(bool)> themeSource;

SyntaxTheme currentTheme(bool dark)
{
    std::function<const SyntaxTheme &(bool)> source;
    {
        std::lock_guard lock(themeSourceLock);
        source = themeSource;
    }
    if (source) return source(dark);
    return SyntaxTheme::current(dark, paletteDefaults());
}

QColor fromHex(uint32_t value) { return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }

// The editor background of each appearance. Emptied by every change of
// the settings store (any key: the theme in force may follow settings the
// palette does not read itself); a value computed while an emptying
// happened is handed out but not kept.
struct BackgroundMemo {
    std::mutex lock; // guards the two fields below
    std::map<bool, QColor> colors;
    uint64_t generation = 0;
    // The settings store observed; replaced when the palette is pointed at
    // another store.
    std::mutex observingLock;
    Connection observing;

    void invalidate()
    {
        std::lock_guard guard(lock);
        colors.clear();
        ++generation;
    }
    void observe(DefaultsStore &store)
    {
        std::lock_guard guard(observingLock);
        observing = store.observeChanges([this](const std::string &) { invalidate(); });
    }
};

BackgroundMemo &backgroundMemo()
{
    static BackgroundMemo *memo = [] {
        // Lives for the whole process, so the store's handler never
        // outlives it.
        auto *made = new BackgroundMemo;
        made->observe(paletteDefaults());
        return made;
    }();
    return *memo;
}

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

void followPaletteInForce();

QColor cachedColor(const std::string &name, const std::string &token, bool dark,
                   const std::function<QColor(bool)> &compute)
{
    followPaletteInForce();
    std::lock_guard lock(resolvedLock);
    Resolved &entry = resolvedCache[name];
    if (entry.token != token) entry = Resolved{token, std::nullopt, std::nullopt};
    std::optional<QColor> &side = dark ? entry.dark : entry.light;
    if (side) return *side;
    ++computations;
    const QColor value = compute ? compute(dark) : QColor();
    // The compute may have asked for other colours: look the entry up again.
    Resolved &stored = resolvedCache[name];
    if (stored.token != token) stored = Resolved{token, std::nullopt, std::nullopt};
    (dark ? stored.dark : stored.light) = value;
    return value;
}

QColor inSRGB(const QColor &color)
{
    const QColor converted = color.toRgb();
    return converted.isValid() ? converted : color;
}

// The desktop's own colours, read on the GUI thread (the only thread that
// may read the application palette) and kept here for every other thread:
// its text colour, whether its palette is a dark one, and its highlight,
// which is the desktop's accent.
struct DesktopColors {
    QColor text;
    QColor highlight;
    bool dark = false;
};

std::mutex desktopLock;
std::optional<DesktopColors> desktop;
// The application palette `desktop` was read from, by its cache key. GUI
// thread only.
std::optional<qint64> desktopPaletteKey;

bool onGuiThread() { return qGuiApp && QThread::currentThread() == qGuiApp->thread(); }

// On the GUI thread, brings the desktop's colours and the resolved colours
// in step with the application palette in force. The palette's change
// reaches the application's event filters one by one, the most recent
// first: a view that another filter rebuilds for the new palette reads
// its colours before the follower below has heard, and would keep the old
// palette's (a label's ink stays the light desktop's after a flip to
// dark). Reading checks first.
void followPaletteInForce()
{
    if (!onGuiThread()) return;
    if (desktopPaletteKey == QGuiApplication::palette().cacheKey()) return;
    EditorPalette::desktopColorsChanged();
    EditorPalette::appearanceChanged();
}

// Reads the palette again whenever the desktop changes it, for the
// readers on other threads.
class DesktopPaletteFollower final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) followPaletteInForce();
        return QObject::eventFilter(watched, event);
    }
};

// GUI thread only.
void followDesktopPalette()
{
    static QObject *followed = nullptr;
    if (followed == qGuiApp) return;
    followed = qGuiApp;
    qGuiApp->installEventFilter(new DesktopPaletteFollower(qGuiApp)); // owned by the application
}

std::optional<DesktopColors> desktopColors()
{
    followPaletteInForce();
    {
        std::lock_guard lock(desktopLock);
        if (desktop || !onGuiThread()) return desktop;
    }
    EditorPalette::desktopColorsChanged();
    std::lock_guard lock(desktopLock);
    return desktop;
}

} // namespace

DynamicColor::DynamicColor(std::string name, std::string themeKey, std::function<QColor(bool dark)> compute)
    : m_name(std::move(name)), m_themeKey(std::move(themeKey)), m_colorName(m_name + "\u00b7" + m_themeKey),
      m_compute(std::move(compute))
{
}

QColor DynamicColor::resolve(bool dark) const { return cachedColor(m_name, m_themeKey, dark, m_compute); }

void EditorPalette::setDefaults(DefaultsStore *store)
{
    BackgroundMemo &memo = backgroundMemo();
    chosenDefaults.store(store);
    memo.observe(paletteDefaults());
    memo.invalidate();
}

void EditorPalette::setThemeSource(std::function<const SyntaxTheme &(bool dark)> source)
{
    {
        std::lock_guard lock(themeSourceLock);
        themeSource = std::move(source);
    }
    backgroundMemo().invalidate();
}

QColor EditorPalette::background(bool dark)
{
    BackgroundMemo &memo = backgroundMemo();
    uint64_t generation = 0;
    {
        std::lock_guard lock(memo.lock);
        auto found = memo.colors.find(dark);
        if (found != memo.colors.end()) return found->second;
        generation = memo.generation;
    }
    // Computed outside the lock; kept only when nothing emptied the memo
    // meanwhile.
    QColor result = dark ? QColor(29, 29, 31) : QColor(255, 255, 255);
    const SyntaxTheme theme = currentTheme(dark);
    if (theme.background)
        result = mix(fromHex(*theme.background), dark ? QColor(0, 0, 0) : QColor(255, 255, 255),
                     theme.backgroundBlend * canvasDilution);
    // Whole 8-bit steps: the canvas is painted on 8-bit surfaces, and a
    // colour compared with what was painted must be the one painted.
    result = QColor(result.red(), result.green(), result.blue());
    std::lock_guard lock(memo.lock);
    if (memo.generation == generation) memo.colors[dark] = result;
    return result;
}

QColor EditorPalette::foreground(bool dark)
{
    const SyntaxTheme theme = currentTheme(dark);
    if (theme.foreground) return fromHex(*theme.foreground);
    return dark ? QColor(171, 178, 191) : QColor(0, 0, 0);
}

void EditorPalette::desktopColorsChanged()
{
    if (!onGuiThread()) return;
    followDesktopPalette();
    const QPalette palette = QGuiApplication::palette();
    desktopPaletteKey = palette.cacheKey();
    DesktopColors read;
    read.text = inSRGB(palette.color(QPalette::Active, QPalette::WindowText));
    read.highlight = inSRGB(palette.color(QPalette::Active, QPalette::Highlight));
    read.dark = palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5f;
    std::lock_guard lock(desktopLock);
    desktop = read;
}

QColor EditorPalette::resolvedLabelColor(bool dark)
{
    // The desktop's text colour serves the appearance its palette is made
    // for; the other appearance gets the standard label colour, near-opaque
    // white or black.
    if (const auto colors = desktopColors(); colors && colors->dark == dark && colors->text.isValid())
        return colors->text;
    return dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f);
}

QColor EditorPalette::resolvedAccentColor(bool dark)
{
    // The desktop's highlight is its accent, for either appearance; without
    // a desktop palette, the standard blue of each.
    if (const auto colors = desktopColors(); colors && colors->highlight.isValid()) return colors->highlight;
    return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

QColor EditorPalette::secondaryLabelColor(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.55f) : QColor::fromRgbF(0, 0, 0, 0.5f);
}

QColor EditorPalette::tertiaryLabelColor(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.25f) : QColor::fromRgbF(0, 0, 0, 0.26f);
}

QColor EditorPalette::systemColor(SystemColor color, bool dark)
{
    switch (color) {
    case SystemColor::purple: return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case SystemColor::teal: return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    case SystemColor::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case SystemColor::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case SystemColor::green: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case SystemColor::brown: return dark ? QColor(172, 142, 104) : QColor(162, 132, 94);
    case SystemColor::pink: return dark ? QColor(255, 55, 95) : QColor(255, 45, 85);
    case SystemColor::yellow: return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    }
    return dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

QColor EditorPalette::labelTintedWithPlain(bool dark)
{
    return tintTowardsPlain(resolvedLabelColor(dark), dark, proseTintFraction);
}

QColor EditorPalette::accentWash(bool dark)
{
    const QColor base = dark ? QColor(38, 40, 46) : QColor(242, 242, 243);
    QColor wash = mix(resolvedAccentColor(dark), base, bandAccentFraction);
    wash.setAlphaF(float(bandAlpha));
    return wash;
}

QColor EditorPalette::mix(const QColor &a, const QColor &b, double x)
{
    const QColor first = inSRGB(a), second = inSRGB(b);
    const auto channel = [x](double p, double q) { return float(x * p + (1 - x) * q); };
    return QColor::fromRgbF(channel(first.redF(), second.redF()), channel(first.greenF(), second.greenF()),
                            channel(first.blueF(), second.blueF()), 1.0f);
}

namespace {

struct Oklab {
    double l, a, b;
};

double linearFromSRGB(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double sRGBFromLinear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

Oklab toOklab(const QColor &color)
{
    const double r = linearFromSRGB(color.redF()), g = linearFromSRGB(color.greenF()), b = linearFromSRGB(color.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(const Oklab &lab)
{
    const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    const auto channel = [](double linear) { return float(std::clamp(sRGBFromLinear(linear), 0.0, 1.0)); };
    return QColor::fromRgbF(channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                            channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                            channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), 1.0f);
}

} // namespace

QColor EditorPalette::mixPerceptually(const QColor &from, const QColor &to, double x)
{
    const Oklab a = toOklab(inSRGB(from)), b = toOklab(inSRGB(to));
    return fromOklab({a.l + (b.l - a.l) * x, a.a + (b.a - a.a) * x, a.b + (b.b - a.b) * x});
}

QColor EditorPalette::tintTowardsPlain(const QColor &color, bool dark, double x)
{
    QColor tinted = mix(fromHex(currentTheme(dark).plain), inSRGB(color), x);
    tinted.setAlphaF(color.alphaF());
    return tinted;
}

std::string EditorPalette::themeKey()
{
    const DefaultsStore &store = paletteDefaults();
    return store.string("lightSyntaxTheme").value_or("catppuccin-latte") + "|" +
           store.string("darkSyntaxTheme").value_or("bluloco-dark") + "|" + store.string("accentColorToken").value_or("");
}

std::shared_ptr<const DynamicColor> EditorPalette::dynamicColor(const std::string &name,
                                                                std::function<QColor(bool dark)> compute)
{
    const std::string key = themeKey();
    std::lock_guard lock(inkLock);
    auto found = inkCache.find(name);
    if (found != inkCache.end() && found->second->themeKey() == key) return found->second;
    auto color = std::make_shared<const DynamicColor>(name, key, std::move(compute));
    inkCache[name] = color;
    return color;
}

void EditorPalette::appearanceChanged()
{
    std::lock_guard lock(resolvedLock);
    resolvedCache.clear();
}

namespace {

QColor systemOrange(bool dark) { return EditorPalette::systemColor(SystemColor::orange, dark); }
QColor systemYellow(bool dark) { return EditorPalette::systemColor(SystemColor::yellow, dark); }

// `from` moved `fraction` of the way towards `to`, keeping `from`'s alpha.
QColor blended(const QColor &from, const QColor &to, double fraction)
{
    QColor result = EditorPalette::mix(to, from, fraction);
    result.setAlphaF(from.alphaF());
    return result;
}

} // namespace

std::shared_ptr<const DynamicColor> EditorPalette::pillWarning()
{
    return dynamicColor("pillWarning", [](bool dark) { return blended(systemOrange(dark), systemYellow(dark), 0.28); });
}

std::shared_ptr<const DynamicColor> EditorPalette::pillWarningText()
{
    return dynamicColor("pillWarningText", [](bool dark) {
        if (dark) return blended(systemOrange(dark), systemYellow(dark), 0.28);
        const QColor base = blended(systemOrange(dark), systemYellow(dark), 0.22).toHsv();
        return QColor::fromHsvF(base.hsvHueF(), std::min(1.0f, base.hsvSaturationF() * 1.15f), base.valueF() * 0.9f,
                                base.alphaF())
            .toRgb();
    });
}

QColor EditorPalette::findChipColor() { return QColor(255, 255, 0); }

QColor EditorPalette::findChipInactiveColor()
{
    QColor gray(170, 170, 170);
    gray.setAlphaF(0.22f);
    return gray;
}

QColor EditorPalette::findChipTextColor() { return QColor(0, 0, 0); }

uint64_t EditorPalette::resolvedComputations() { return computations.load(); }

} // namespace tamb
