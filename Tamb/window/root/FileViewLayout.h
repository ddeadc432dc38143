#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace tamb {

// How the image and binary file views fill a pane: five candidate layouts,
// largest first, of which the first whose ideal height fits the height
// offered shows (the last when none fits); an image drawn no larger than
// its pixels and fitted into its candidate's square; the 64-point picture
// of a dragged file.
namespace FileViewLayout {

struct Candidate {
    bool vertical = true;
    double spacing = 0;
    double size = 0; // the image's or the icon's square
    double horizontalPadding = 0;
    double verticalPadding = 0;
};

const std::array<Candidate, 5> &imageCandidates();
const std::array<Candidate, 5> &binaryCandidates();

// The first candidate whose ideal height is at most `offered`, else the last.
size_t choose(const std::array<Candidate, 5> &candidates, double offered,
              const std::function<double(const Candidate &)> &idealHeight);

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size &, const Size &) = default;
};
// An image of `pixelWidth` × `pixelHeight` fitted into `square`: never
// larger than its pixels in points, its aspect kept.
Size fitImage(double square, double pixelWidth, double pixelHeight);
// The drag picture of a file: 64 × 64, or 64 wide for a wide image (64 high
// for a tall one) with the other side following its aspect.
Size dragPreview(std::optional<double> aspect);

} // namespace FileViewLayout

} // namespace tamb
