/*
 * Builds repaired spellings of a query by leaving out one character, or one separated piece with a
 * separator. The text is cut into grapheme clusters first, and both stages index that list. They
 * share one set of lower-cased forms, so a spelling is offered once.
 */
#include "workspace-tools/quick-open/QueryRepair.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace tamb::QueryRepair {

namespace {

bool isSeparator(const QString &character)
{
    return character.size() == 1 && QStringView(u"/\\_-. ").contains(character.front());
}

std::string joined(const std::vector<QString> &characters, size_t skipFrom, size_t skipTo)
{
    QString text;
    for (size_t i = 0; i < characters.size(); ++i)
        if (i < skipFrom || i >= skipTo) text += characters[i];
    return text.toStdString();
}

} // namespace

std::vector<Repair> candidates(std::string_view query)
{
    const QString text = QString::fromUtf8(query.data(), qsizetype(query.size()));
    std::vector<QString> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end) characters.push_back(text.mid(start, end - start));
    const size_t n = characters.size();
    if (n < 2 || n > 64) return {};

    // Starts with the query itself, so it is not offered back. Dropping either "a" of "aab" gives
    // "ab", which is kept once.
    std::set<std::string> seen = {text.toLower().toStdString()};
    const auto isNew = [&](const std::string &form) {
        return seen.insert(QString::fromStdString(form).toLower().toStdString()).second;
    };
    std::vector<Repair> result;
    for (size_t i = 0; i < n; ++i) {
        std::string form = joined(characters, i, i + 1);
        if (isNew(form)) result.push_back({std::move(form), 1});
    }

    struct Piece {
        size_t start, end;
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < n;) {
        if (isSeparator(characters[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && !isSeparator(characters[end])) ++end;
        pieces.push_back({i, end});
        i = end;
    }
    if (pieces.size() < 2) return result;
    std::vector<Repair> pieceForms;
    for (const Piece &piece : pieces) {
        if (piece.end - piece.start < 2) continue;
        size_t start = piece.start, end = piece.end;
        // Takes the separator before the piece, or the one after when the piece opens the query.
        // In "src/main", "src" goes with its slash and leaves "main"; dropping "main" would leave
        // 3 characters and is refused below.
        if (start > 0) --start;
        else if (end < n) ++end;
        if (n - (end - start) < 4) continue;
        std::string form = joined(characters, start, end);
        if (isNew(form)) pieceForms.push_back({std::move(form), int(end - start)});
    }
    // Stable, so pieces of equal length stay left to right before the cut to four.
    std::stable_sort(pieceForms.begin(), pieceForms.end(), [](const Repair &a, const Repair &b) { return a.dropped < b.dropped; });
    if (pieceForms.size() > 4) pieceForms.resize(4);
    result.insert(result.end(), pieceForms.begin(), pieceForms.end());
    return result;
}

} // namespace tamb::QueryRepair
