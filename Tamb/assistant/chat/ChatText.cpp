// Text helpers of the chat that need Qt's Unicode support. Kept apart from
// the files that use foundation/Observable.h, whose Signal::emit would clash
// with Qt's keyword macros.

#include <QByteArray>
#include <QString>
#include <QTextBoundaryFinder>
#include <string>
#include <string_view>

namespace tamb::chat_detail {

std::string prefixCharacters(std::string_view text, size_t count)
{
    if (text.size() <= count) return std::string(text);
    const QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    size_t seen = 0;
    qsizetype cut = string.size();
    while (finder.toNextBoundary() != -1) {
        if (++seen == count) {
            cut = finder.position();
            break;
        }
    }
    return string.left(cut).toStdString();
}

std::string base64(const std::string &bytes)
{
    return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

} // namespace tamb::chat_detail
