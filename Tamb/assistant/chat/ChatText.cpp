// Text helpers of the chat that need Qt's Unicode support. Kept apart from
// the files that use foundation/Observable.h, whose Signal::emit would clash
// with Qt's keyword macros.

#include <QByteArray>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace tamb::chat_detail {

std::optional<std::string> fromBase64(const std::string &text)
{
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

std::string base64(const std::string &bytes)
{
    return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

} // namespace tamb::chat_detail

