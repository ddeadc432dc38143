#pragma once

#include "WordloomTextView/base/HorizontalEdgeInsets.h"

#include <optional>

class QJsonObject;

namespace wordloom {

// The coded form: an object with the numbers "left" and "right".
QJsonObject encodeHorizontalEdgeInsets(HorizontalEdgeInsets insets);
// Fails (no value) when either key is missing or not a number.
std::optional<HorizontalEdgeInsets> decodeHorizontalEdgeInsets(const QJsonObject &object);

} // namespace wordloom
