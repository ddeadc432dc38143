#pragma once

#include <QtCore/QString>

#include <string>

namespace tamb {

// Our texts are UTF-8 in std::string; the views hand Qt a QString.
inline QString qt(const std::string &text) { return QString::fromStdString(text); }

} // namespace tamb
