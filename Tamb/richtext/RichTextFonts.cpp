/*
 * Converts between text points, where one point is one logical pixel, and the points Qt's fonts
 * take, and builds the system fonts on that conversion. Digit and line measurements are kept in
 * process-wide caches keyed by the font's key, so each font is normally measured once.
 */
#include "richtext/RichTextFonts.h"
#include "foundation/SharedCache.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tamb {

namespace {

// Fonts come in a handful of sizes and weights; a table of them keeps the
// ones used last rather than growing without end.
constexpr std::size_t kMostFontsKept = 1024;

// The dots per inch Qt turns font points into pixels with: the primary
// screen's logical resolution.
double logicalDotsPerInch()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInchY();
        if (dpi > 0) return dpi;
    }
    return 96;
}

QFont sized(QFont font, double size, QFont::Weight weight)
{
    font = withTextSize(std::move(font), size);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

} // namespace

QFont withTextSize(QFont font, double size)
{
    // At 96 dots per inch, 14 text points become 10.5 Qt points, which Qt renders 14 pixels high;
    // textSize() reverses this.
    font.setPointSizeF(size * 72 / logicalDotsPerInch());
    return font;
}

double textSize(const QFont &font)
{
    // A font sized in pixels is already in text points; one sized in points reports -1 here.
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDotsPerInch() / 72;
}

QFont systemFont(double size, QFont::Weight weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont monospacedSystemFont(double size, QFont::Weight weight)
{
    QFont font = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, weight);
    font.setFixedPitch(true);
    return font;
}

bool hasMonospacedDigits(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // Differences up to a hundredth of a pixel count as rounding, not as proportional digits.
    for (char digit = '1'; digit <= '9'; ++digit)
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(digit)) - zero) > 0.01) return false;
    return true;
}

QFont monospacedDigitFont(const QFont &font)
{
    static SharedCache<bool> even(kMostFontsKept);
    const std::string key = font.key().toStdString();
    // A stored false differs from no entry, so fonts with uneven digits are not measured again
    // either.
    std::optional<bool> known = even.find(key);
    if (!known) {
        known = hasMonospacedDigits(font);
        even.store(key, *known);
    }
    if (*known) return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel-sized font reports a point size of -1, which must not be passed on; the fixed font's
    // own size stands in until the pixel size below replaces it.
    fixed.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : fixed.pointSizeF());
    if (font.pixelSize() > 0) fixed.setPixelSize(font.pixelSize());
    fixed.setWeight(font.weight());
    fixed.setItalic(font.italic());
    fixed.setUnderline(font.underline());
    fixed.setFixedPitch(true);
    return fixed;
}

double cachedDefaultLineHeight(const QFont &font)
{
    static SharedCache<double> heights(kMostFontsKept);
    const std::string key = font.key().toStdString();
    // Two threads that miss together both measure and store the same height.
    if (std::optional<double> hit = heights.find(key)) return *hit;
    const double height = QFontMetricsF(font).lineSpacing();
    heights.store(key, height);
    return height;
}

} // namespace tamb
