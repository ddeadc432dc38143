/*
 * Converts insets to a JSON object and back, with the same two keys in both directions.
 */
#include "WordloomTextView/base/HorizontalEdgeInsetsCoding.h"

#include <QJsonObject>

namespace wordloom {

QJsonObject encodeHorizontalEdgeInsets(HorizontalEdgeInsets insets)
{
    return QJsonObject{{QStringLiteral("left"), insets.left}, {QStringLiteral("right"), insets.right}};
}

std::optional<HorizontalEdgeInsets> decodeHorizontalEdgeInsets(const QJsonObject &object)
{
    const QJsonValue left = object.value(QStringLiteral("left"));
    const QJsonValue right = object.value(QStringLiteral("right"));
    if (!left.isDouble() || !right.isDouble())
        return std::nullopt;
    return HorizontalEdgeInsets{left.toDouble(), right.toDouble()};
}

} // namespace wordloom
