#include "richtext/RichTextFonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <mutex>
#include <unordered_map>

namespace tamb {

namespace {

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
    font.setPointSizeF(size * 72 / logicalDotsPerInch());
    return font;
}

double textSize(const QFont &font)
{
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

double cachedDefaultLineHeight(const QFont &font)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, double> heights;
    const std::string key = font.key().toStdString();
    {
        std::lock_guard lock(mutex);
        if (auto hit = heights.find(key); hit != heights.end()) return hit->second;
    }
    const double height = QFontMetricsF(font).lineSpacing();
    std::lock_guard lock(mutex);
    // Fonts come in a handful of sizes and weights; a table grown past
    // reason starts again rather than growing without end.
    if (heights.size() > 1024) heights.clear();
    heights.emplace(key, height);
    return height;
}

} // namespace tamb
