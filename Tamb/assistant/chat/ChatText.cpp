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

std::string prefixCharacters(std::string_view text, size_t count)
{
    if (text.size() <= count) return std::string(text);
    // Segment only a window at the front, so that cutting a long reply
    // costs what the cut keeps, not what the reply holds.
    size_t window = count * 8 + 64;
    for (;;) {
        size_t end = std::min(window, text.size());
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        const bool whole = end == text.size();
        const QString string = QString::fromUtf8(text.data(), qsizetype(end));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
        size_t seen = 0;
        qsizetype cut = -1;
        while (finder.toNextBoundary() != -1) {
            if (++seen == count) {
                cut = finder.position();
                break;
            }
        }
        // A boundary at the window's end may be the window's, not the text's.
        if (cut >= 0 && (cut < string.size() || whole)) return string.left(cut).toStdString();
        if (whole) return std::string(text);
        window *= 2;
    }
}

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

