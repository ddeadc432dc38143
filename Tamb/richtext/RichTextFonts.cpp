#include "richtext/RichTextFonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <mutex>
#include <unordered_map>

namespace tamb {

namespace {

QFont sized(QFont font, double pointSize, QFont::Weight weight)
{
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

} // namespace

QFont systemFont(double pointSize, QFont::Weight weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), pointSize, weight);
}

QFont monospacedSystemFont(double pointSize, QFont::Weight weight)
{
    QFont font = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pointSize, weight);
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
