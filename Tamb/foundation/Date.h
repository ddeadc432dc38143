#pragma once

#include <compare>

namespace tamb {

// A moment in wall-clock time. Stored dates are numbers of seconds since
// 2001-01-01 00:00:00 UTC (the reference date); agents report Unix times.
struct Date {
    double sinceReferenceDate = 0;

    static constexpr double kUnixOffset = 978307200.0; // 1970 -> 2001
    static constexpr Date fromUnix(double secondsSince1970) { return Date{secondsSince1970 - kUnixOffset}; }
    static constexpr Date fromReference(double seconds) { return Date{seconds}; }
    constexpr double unixTime() const { return sinceReferenceDate + kUnixOffset; }
    constexpr double secondsSince(Date other) const { return sinceReferenceDate - other.sinceReferenceDate; }
    constexpr Date addingSeconds(double seconds) const { return Date{sinceReferenceDate + seconds}; }

    friend constexpr auto operator<=>(const Date &, const Date &) = default;
    friend constexpr bool operator==(const Date &, const Date &) = default;
};

} // namespace tamb
