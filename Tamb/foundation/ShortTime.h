#pragma once

#include <string>

namespace tamb {

// A time of day in the short style of the user's current locale, without
// the date and without seconds: how rows, notices, descriptions and cards
// show times.
std::string shortTimeText(double unixSeconds);

// The locale's short time format with its seconds field (and the separator
// before it) taken out; quoted literal text stays as it is. Some locales'
// short style carries seconds (the C locale's is "HH:mm:ss"); the short
// style never shows them.
std::string shortTimeFormatWithoutSeconds(const std::string &format);

} // namespace tamb
