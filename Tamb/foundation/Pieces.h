#pragma once

#include <string_view>
#include <vector>

namespace tamb {

// The pieces of `text` between its `separator`s, in order, empty ones kept:
// "a::b" by ":" gives "a", "", "b", and "" gives one empty piece. The pieces
// point into `text`.
std::vector<std::string_view> piecesBetween(std::string_view text, std::string_view separator);

// The same without the empty pieces: "" and ":::" give none.
std::vector<std::string_view> nonEmptyPiecesBetween(std::string_view text, std::string_view separator);

} // namespace tamb
