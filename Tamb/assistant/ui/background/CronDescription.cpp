/*
 * Puts a cron expression into words by matching the spelling of its fields against a few known
 * shapes. CronSchedule::parse first rejects what is malformed or out of range, and the later steps
 * rely on that when they build times and dates. Repeating patterns are tried first through
 * everyPhrase, then a fixed time of day with no day, a weekday, or a day and month. An expression
 * that is valid but fits no shape gives nothing, so a caller needs a fallback.
 */
#include "assistant/ui/background/CronDescription.h"

#include "assistant/ui/background/BackgroundWork.h"
#include "foundation/ShortTime.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <vector>

namespace tamb {

namespace {

// Gives nothing for "*", lists, ranges and steps, which is how the callers tell a single value
// from a pattern.
std::optional<long> number(std::string_view piece)
{
    auto value = CronSchedule::readDecimal(piece);
    return value ? std::optional<long>(*value) : std::nullopt;
}

std::optional<long> step(std::string_view piece)
{
    if (piece.substr(0, 2) != "*/") return std::nullopt;
    return number(piece.substr(2));
}

std::string twoDigits(long minute) { return (minute < 10 ? "0" : "") + std::to_string(minute); }

std::optional<std::string> everyPhrase(std::string_view minutes, std::string_view hours)
{
    const auto minute = number(minutes);
    if (hours == "*") {
        if (minutes == "*") return "every minute";
        if (auto n = step(minutes)) return *n == 1 ? std::string("every minute") : "every " + std::to_string(*n) + " minutes";
        if (minute) return *minute == 0 ? std::string("every hour") : "every hour at :" + twoDigits(*minute);
        return std::nullopt;
    }
    const auto n = step(hours);
    if (!n || !minute) return std::nullopt;
    const std::string at = *minute == 0 ? std::string() : " at :" + twoDigits(*minute);
    return (*n == 1 ? std::string("every hour") : "every " + std::to_string(*n) + " hours") + at;
}

} // namespace

std::optional<std::string> describeCron(std::string_view cron, bool recurring)
{
    if (!CronSchedule::parse(cron)) return std::nullopt;
    const std::vector<std::string_view> fields = CronSchedule::pieces(cron);
    if (fields.size() != 5) return std::nullopt;
    const std::string_view minutes = fields[0], hours = fields[1], days = fields[2], months = fields[3], weekdays = fields[4];
    // A one-shot job skips these phrases, so "0 * * * *" ends with nothing for it, since its hour
    // is no number.
    if (recurring && days == "*" && months == "*" && weekdays == "*") {
        if (auto phrase = everyPhrase(minutes, hours)) return phrase;
    }
    const auto minute = number(minutes), hour = number(hours);
    if (!minute || !hour) return std::nullopt;
    // The time of day as every row shows one: that hour and minute on the
    // first of January 2000, here.
    const QDateTime moment(QDate(2000, 1, 1), QTime(static_cast<int>(*hour), static_cast<int>(*minute)));
    if (!moment.isValid()) return std::nullopt;
    const QLocale locale = QLocale::system();
    const std::string at = shortTimeText(double(moment.toMSecsSinceEpoch()) / 1000);
    if (days == "*" && months == "*") {
        if (weekdays == "*") return (recurring ? "daily at " : "at ") + at;
        // The text must be exactly "1-5"; "1,2,3,4,5" fails the number test below and gets no
        // phrase.
        if (weekdays == "1-5") return recurring ? std::optional<std::string>("weekdays at " + at) : std::nullopt;
        if (auto weekday = number(weekdays)) {
            // Sunday first; 0 and 7 both name it. Qt counts Monday as 1.
            const int day = int(*weekday % 7);
            const std::string name = locale.dayName(day == 0 ? 7 : day, QLocale::LongFormat).toStdString();
            return recurring ? "every " + name + " at " + at : name + " at " + at;
        }
        return std::nullopt;
    }
    const auto day = number(days), month = number(months);
    if (!day || !month || weekdays != "*") return std::nullopt;
    // A day past the end of its month rolls over into the next one.
    const QDate first(2000, int(*month), 1);
    if (!first.isValid()) return std::nullopt;
    // Day 30 of month 2 is 29 days after February 1 and so reads as March 1; day 29 stays in
    // February, as 2000 is a leap year.
    const QDate date = first.addDays(*day - 1);
    const std::string dateText = (locale.monthName(date.month(), QLocale::ShortFormat) + " " + QString::number(date.day())).toStdString();
    return recurring ? "every " + dateText + " at " + at : dateText + " at " + at;
}

} // namespace tamb
