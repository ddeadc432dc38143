/*
 * Turns assistant data into strings: a permission verdict into its raw name, an MCP tool name into
 * a server and a readable label, and long output into a shortened text. The functions share no
 * state and can be called in any order. Clipping works on QString, because its cuts follow whole
 * characters, which a view of UTF-8 bytes does not show.
 */
#include "assistant/model/StatusCaptions.h"
#include "assistant/model/PermissionRequests.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>

#include <vector>

namespace tamb {

std::string_view rawValue(PermissionVerdict verdict)
{
    switch (verdict) {
    case PermissionVerdict::Deny: return "deny";
    case PermissionVerdict::Allow: return "allow";
    case PermissionVerdict::AllowAlways: return "allowAlways";
    }
    return "deny";
}

// Splits at the first "__" after the prefix, then turns later ones into arrows, so
// "mcp__files__disk__read_all" gives ("files", "Disk ▸ Read all"). An empty server or label gives
// nothing.
std::optional<std::pair<std::string, std::string>> mcpToolLabel(std::string_view name)
{
    if (!name.starts_with("mcp__")) return std::nullopt;
    std::string_view rest = name.substr(5);
    const size_t separator = rest.find("__");
    if (separator == std::string_view::npos) return std::nullopt;
    std::string server(rest.substr(0, separator));
    if (server == "tamb") server = "Tamb";
    std::string_view toolPart = rest.substr(separator + 2);
    std::string label;
    size_t start = 0;
    while (true) {
        const size_t next = toolPart.find("__", start);
        std::string piece(toolPart.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        for (char &c : piece)
            if (c == '_') c = ' ';
        if (!piece.empty()) {
            // Upper-case the first character (a whole Unicode character).
            QString head = QString::fromStdString(piece);
            // A character outside the basic plane takes two UTF-16 units, and upper-casing half of
            // a pair would leave it unchanged.
            const int firstLength = head.size() > 1 && head.at(0).isHighSurrogate() ? 2 : 1;
            piece = (head.left(firstLength).toUpper() + head.mid(firstLength)).toStdString();
        }
        if (!label.empty() || start > 0) label += " \u25B8 ";
        label += piece;
        if (next == std::string_view::npos) break;
        start = next + 2;
    }
    if (server.empty() || label.empty()) return std::nullopt;
    return std::make_pair(server, label);
}

namespace {

bool isTrimmable(QChar c)
{
    return c.isSpace();
}

// Boundaries of user-perceived characters, in UTF-16 offsets.
std::vector<qsizetype> graphemeBoundaries(const QString &text)
{
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The list runs from 0 to the text's length, so entry n is the offset just after n characters;
    // empty text leaves the single 0.
    boundaries.push_back(0);
    while (finder.toNextBoundary() != -1) boundaries.push_back(finder.position());
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

} // namespace

std::string clipLongOutput(std::string_view input)
{
    QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimmable(text.at(begin))) ++begin;
    while (end > begin && isTrimmable(text.at(end - 1))) --end;
    text = text.mid(begin, end - begin);

    const QStringList lines = text.split(QLatin1Char('\n'));
    // Twelve lines stay whole, since the marker would replace just one; thirteen become nine, a
    // marker for 2 dropped lines, and two.
    if (lines.size() >= 13) {
        const qsizetype dropped = lines.size() - 11;
        text = lines.mid(0, 9).join(QLatin1Char('\n')) + QStringLiteral("\n\u2026 ") + QString::number(dropped)
            + QStringLiteral(" more lines \u2026\n") + lines.mid(lines.size() - 2).join(QLatin1Char('\n'));
    }

    // Counted after the line cut, so its marker counts too. Of 1300 characters, entries 1000 and
    // 1100 bound the 100 dropped.
    const auto boundaries = graphemeBoundaries(text);
    const qsizetype count = static_cast<qsizetype>(boundaries.size()) - 1;
    if (count > 1200) {
        const qsizetype headEnd = boundaries[1000];
        const qsizetype tailStart = boundaries[count - 200];
        text = text.left(headEnd) + QStringLiteral("\n\u2026 ") + QString::number(count - 1200)
            + QStringLiteral(" more characters \u2026\n") + text.mid(tailStart);
    }
    return text.toStdString();
}

} // namespace tamb
