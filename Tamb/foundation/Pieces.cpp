/*
 * Cuts text at a separator into views without copying characters; the non-empty variant filters
 * the full split.
 */
#include "foundation/Pieces.h"

namespace tamb {

std::vector<std::string_view> piecesBetween(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(from));
            return pieces;
        }
        pieces.push_back(text.substr(from, at - from));
        // May equal text.size(), where substr gives an empty view: "a:" by ":" sets it to 2 and
        // ends with "a", "".
        from = at + separator.size();
    }
}

std::vector<std::string_view> nonEmptyPiecesBetween(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces = piecesBetween(text, separator);
    std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
    return pieces;
}

} // namespace tamb
