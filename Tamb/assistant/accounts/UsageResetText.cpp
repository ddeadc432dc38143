/*
 * Turns a reset moment into local clock text, rounding to whole milliseconds first.
 */
#include "assistant/accounts/UsageResetText.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace tamb {

std::string formatUsageReset(Date reset, Date now)
{
    const QLocale locale; // the user's, unless the application set another
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(reset.unixTime() * 1000)));
    QString text = locale.toString(moment.time(), QLocale::ShortFormat);
    // 72000 s is 20 hours; a reset exactly that far off still shows no weekday.
    if (reset.secondsSince(now) > 72000) text = locale.dayName(moment.date().dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') + text;
    return text.toStdString();
}

} // namespace tamb
