#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamb {

// Numbers written and read as text without the C library's locale: what
// goes to files, logs, protocols and pages reads "12.3" whatever
// LC_NUMERIC says (the application takes the user's locale at start).

// `value` with exactly `digits` digits after the point, as "%.*f" writes it
// in the C locale ("12.3", "-0.5", "4"); a value not finite as 0.
std::string fixedDecimal(double value, int digits);
// The shortest text that reads back as `value` with at most `digits`
// significant digits, as "%.*g" writes it in the C locale; "0" for a value
// not finite.
std::string generalDecimal(double value, int digits = 17);
// The number a decimal text starts with ("12.5", "-3", "1e3"; no leading
// space, no "inf" or "nan"), and how many characters it took; none when it
// starts with none or is out of range.
std::optional<std::pair<double, std::size_t>> leadingDecimal(std::string_view text);
// The number the whole text is; none for anything else.
std::optional<double> wholeDecimal(std::string_view text);

} // namespace tamb
