/*
 * Converts doubles to decimal text and back through to_chars and from_chars, which ignore the
 * locale; wholeDecimal() builds on leadingDecimal() and refuses leftover characters.
 */
#include "foundation/DecimalText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tamb {

std::string fixedDecimal(double value, int digits)
{
    if (!std::isfinite(value)) value = 0;
    // The largest double has 309 digits before the point, so with sign and point 89 decimals still
    // fit at every magnitude.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits < 0 ? 0 : digits);
    if (error != std::errc()) return "0";
    return std::string(text, end);
}

std::string generalDecimal(double value, int digits)
{
    if (!std::isfinite(value)) return "0";
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits < 1 ? 1 : digits);
    if (error != std::errc()) return "0";
    return std::string(text, end);
}

std::optional<std::pair<double, std::size_t>> leadingDecimal(std::string_view text)
{
    // from_chars takes no "+": a sign the C library would read is read here.
    size_t skip = 0;
    if (!text.empty() && text.front() == '+') skip = 1;
    const std::string_view rest = text.substr(skip);
    // Once a "+" is skipped, from_chars would still take a "-", so "+-3" is refused here.
    if (rest.empty() || (rest.front() == '-' && skip)) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the finite check turns away. "+12.5px" gives
    // 12.5 and 5 characters, the sign included.
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return std::pair(value, skip + size_t(end - rest.data()));
}

std::optional<double> wholeDecimal(std::string_view text)
{
    const auto read = leadingDecimal(text);
    if (!read || read->second != text.size()) return std::nullopt;
    return read->first;
}

} // namespace tamb
