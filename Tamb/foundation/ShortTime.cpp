#include "foundation/ShortTime.h"

#include <QDateTime>
#include <QLocale>

namespace tamb {

std::string shortTimeFormatWithoutSeconds(const std::string &format)
{
    std::string out;
    out.reserve(format.size());
    // Where the text after the last field begins: a separator that leads
    // into a seconds field goes with it.
    size_t afterField = 0;
    bool quoted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '\'') {
            quoted = !quoted;
            out += c;
            afterField = out.size();
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        if (c == 's') {
            while (i + 1 < format.size() && format[i + 1] == 's') ++i;
            // A fraction of a second goes with its seconds.
            if (i + 2 < format.size() && (format[i + 1] == '.' || format[i + 1] == ',') && format[i + 2] == 'z') {
                ++i;
                while (i + 1 < format.size() && format[i + 1] == 'z') ++i;
            }
            out.erase(afterField);
            continue;
        }
        out += c;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) afterField = out.size();
    }
    return out;
}

std::string shortTimeText(double unixSeconds)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(unixSeconds * 1000));
    // The default locale is the system's unless the program chose another.
    const QLocale locale;
    const QString format = QString::fromStdString(shortTimeFormatWithoutSeconds(locale.timeFormat(QLocale::ShortFormat).toStdString()));
    return locale.toString(moment.time(), format).toStdString();
}

} // namespace tamb
