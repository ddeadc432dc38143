/*
 * Checks the reports a preview page sends and hands each good one to the handler set for it. Each
 * slot follows the same path: test the type and size of the value, count a refused one in dropped
 * and return, then call the handler. A good report whose handler is not set is ignored without
 * being counted.
 */
#include "preview/web/WebPreviewBridge.h"

#include "preview/WebPreviewPolicy.h"

#include <QtCore/QUrl>

#include <cmath>


namespace tamb {

namespace Policy = WebPreviewPolicy;

namespace {
// A CSS colour or image value the page reports is short; anything longer
// is not a report of ours.
constexpr qsizetype kStyleValueCap = 4095;
} // namespace

void WebPreviewBridge::ready(const QVariant &body)
{
    // A value that does not convert to a number gives 0 and is refused here.
    if (body.toInt() != 1) {
        ++dropped;
        return;
    }
    if (onReady) onReady();
}

void WebPreviewBridge::assets(const QVariant &body)
{
    // A value of another type becomes an empty list, so the test below refuses it together with
    // empty and overlong ones.
    const QVariantList list = body.typeId() == QMetaType::QVariantList ? body.toList() : QVariantList();
    if (list.isEmpty() || list.size() > qsizetype(Policy::assetCap)) {
        ++dropped;
        return;
    }
    std::vector<std::string> paths;
    for (const QVariant &entry : list) {
        const QString text = entry.toString();
        // One overlong entry discards the paths already collected too.
        if (text.size() > qsizetype(Policy::assetPathCap)) {
            ++dropped;
            return;
        }
        const QUrl url(text);
        // Other addresses are skipped, not counted as dropped, so the handler may receive an empty
        // list.
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    if (onAssets) onAssets(paths);
}

void WebPreviewBridge::selection(const QVariant &body)
{
    // An empty text passes: it reports that nothing is selected any more.
    if (body.typeId() != QMetaType::QString || body.toString().size() > qsizetype(Policy::selectionCap)) {
        ++dropped;
        return;
    }
    if (onSelection) onSelection(body.toString());
}

void WebPreviewBridge::background(const QVariant &body)
{
    const QVariantMap map = body.typeId() == QMetaType::QVariantMap ? body.toMap() : QVariantMap();
    Facts facts;
    for (const auto &[key, field] : {std::pair{"root", &facts.root}, std::pair{"body", &facts.body},
                                     std::pair{"rootImage", &facts.rootImage}, std::pair{"bodyImage", &facts.bodyImage}}) {
        // A missing key gives an empty text, which is accepted.
        const QString value = map.value(QLatin1String(key)).toString();
        if (value.size() > kStyleValueCap) {
            ++dropped;
            return;
        }
        *field = value.toStdString();
    }
    facts.dark = map.value(QStringLiteral("dark")).toBool();
    const QString theme = map.value(QStringLiteral("theme")).toString();
    if (theme.size() > kStyleValueCap) {
        ++dropped;
        return;
    }
    facts.theme = theme.toStdString();
    // A value that is not a map ends here, having passed the length checks as empty texts.
    if (map.isEmpty()) {
        ++dropped;
        return;
    }
    if (onBackground) onBackground(facts);
}

void WebPreviewBridge::scroll(const QVariant &body)
{
    const QVariantList list = body.typeId() == QMetaType::QVariantList ? body.toList() : QVariantList();
    bool ok = list.size() == 2;
    double place[2] = {0, 0};
    for (qsizetype i = 0; ok && i < 2; ++i) {
        const QVariant &entry = list[i];
        const int type = entry.typeId();
        ok = type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
             type == QMetaType::ULongLong;
        place[i] = entry.toDouble();
        // The place is kept for restoring later, so infinities and NaN must not get through.
        ok = ok && std::isfinite(place[i]);
    }
    if (!ok) {
        ++dropped;
        return;
    }
    if (onScroll) onScroll(place[0], place[1]);
}

} // namespace tamb
