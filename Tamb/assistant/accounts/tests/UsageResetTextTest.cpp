/*
 * Checks recognition of reset times in limit messages, and how a reset time is formatted for
 * display. The formatting test pins the default locale and builds its date in local time, so the
 * expected text does not depend on the machine's settings.
 */
#include "assistant/accounts/PlanUsage.h"
#include "assistant/accounts/UsageResetText.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(UsageLimitNotice, StatesResetTime)
{
    struct Row {
        const char *text;
        bool states;
    };
    // The true rows cover a bare hour, a date before the time, a zone after it and a 24-hour
    // clock. "Limit reached at 3pm" has a time but no reset word, so it is false.
    const Row rows[] = {
        {"5-hour limit reached \xE2\x88\x99 resets 3pm", true},
        {"You've hit your limit \xC2\xB7 resets 2am (Europe/Berlin)", true},
        {"Limit reached. Resets Dec 18, 2026 at 3:45 PM (America/New_York)", true},
        {"Your limit resets Jan 3 at 10am", true},
        {"Usage limit reached; it will reset around 4:30", true},
        {"The quota resets soon, come back at 16:30", true},
        // The clock time lies beyond 24 characters of the word.
        {"The quota resets when your plan's period ends at 16:30", false},
        // A full stop ends the short pattern's reach.
        {"The limit resets later. Retry at 4:30", false},
        {"Usage limit reached", false},
        {"Limit reached at 3pm", false},
        {"", false},
    };
    for (const Row &row : rows) EXPECT_EQ(UsageLimitNotice::statesResetTime(row.text), row.states) << row.text;
}

TEST(UsageResetText, WeekdayOnlyWhenMoreThanTwentyHoursAway)
{
    // Must be taken before the default changes, as it copies the current one.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The default locale is shared by the whole process, so the destructor puts it back however
    // the test ends.
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};
    // Tuesday 15:45 local time.
    const QDateTime local(QDate(2026, 12, 15), QTime(15, 45));
    const Date reset = Date::fromUnix(double(local.toSecsSinceEpoch()));
    struct Row {
        double hoursBefore;
        std::string text;
    };
    // The limit is exclusive: exactly 20 hours gives the time alone, one second more adds the
    // weekday. At -5 the reset is five hours past and still prints without a weekday.
    const Row rows[] = {
        {21, "Tue 3:45\xE2\x80\xAFPM"},
        {20.0 + 1.0 / 3600, "Tue 3:45\xE2\x80\xAFPM"},
        {20, "3:45\xE2\x80\xAFPM"},
        {1, "3:45\xE2\x80\xAFPM"},
        {-5, "3:45\xE2\x80\xAFPM"},
    };
    for (const Row &row : rows) {
        // The second argument plays the current time, so 21 hours before means Monday 18:45.
        std::string text = formatUsageReset(reset, reset.addingSeconds(-row.hoursBefore * 3600));
        // Locales differ in the space before AM/PM (U+202F or a plain space).
        std::string expected = row.text;
        // The narrow space takes three bytes in UTF-8, hence the length 3.
        if (text.find("\xE2\x80\xAF") == std::string::npos) expected.replace(expected.find("\xE2\x80\xAF"), 3, " ");
        EXPECT_EQ(text, expected) << row.hoursBefore;
    }
}

} // namespace
} // namespace tamb
