/*
 * Formats a Unix time as the system locale's short time of day, in the local time zone.
 */
#include "assistant/ui/transcript/ShortTime.h"

#include <QDateTime>
#include <QLocale>

namespace tamb {

std::string shortTimeText(double unixSeconds)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(unixSeconds * 1000));
    return QLocale::system().toString(moment.time(), QLocale::ShortFormat).toStdString();
}

} // namespace tamb
