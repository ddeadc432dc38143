#pragma once

#include "richtext/AttrString.h"
#include "richtext/RichImage.h"

#include <QFont>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tamb {

// The images that agent markdown references: from a data URL or a local
// file, never from the network. Decoded images are kept in one process-wide
// cache bounded in bytes; local files that were missing when a reply
// rendered are remembered so the reply can render again once they exist.
// Failures are silent: no image, and the renderer shows the image's label.

// Encoded data URL payloads and image files above this are never decoded.
inline constexpr std::size_t kMarkdownImageByteCap = 26214400;
// How many missing paths are remembered at most.
inline constexpr std::size_t kMissingMarkdownImagePathLimit = 128;
// The largest an image is shown inline, in points.
inline constexpr double kInlineImageMaxWidth = 420;
inline constexpr double kInlineImageMaxHeight = 340;

// The image a reference names: a "data:" URL, a "file:" URL or a path
// (relative ones against `imageBase`, a folder). Nothing for other schemes.
std::shared_ptr<const RichImage> loadMarkdownImage(std::string_view url, const std::optional<std::string> &imageBase);
// A "data:" URL with an image media type, Base64 (line breaks and other
// characters outside the alphabet ignored) or percent-encoded. Refused by
// its encoded length, before decoding, when it would decode to more than
// the cap.
std::shared_ptr<const RichImage> loadDataURLImage(std::string_view url);
// The standardized path of the local image a reference names: a file URL
// or a path with one of the accepted extensions, "~" for the home folder,
// relative paths against `imageBase`. Nothing otherwise.
std::optional<std::string> resolveMarkdownImageFile(std::string_view url, const std::optional<std::string> &imageBase);
// Resolves and reads a local image; a file that does not exist is recorded
// as missing (while fewer than the limit are).
std::shared_ptr<const RichImage> loadMarkdownImageFile(std::string_view url, const std::optional<std::string> &imageBase);
// Reads an image file: only a regular file (checked on the open descriptor,
// so a FIFO never blocks) of at most the cap. Cached under its path, size
// and modification time, so a rewritten file loads again.
std::shared_ptr<const RichImage> loadImageFile(const std::string &path);

// The attachment that shows an image inline: shrunk (never enlarged) to fit
// `maxWidth` × `maxHeight` and 420 × 340 points, rounded to whole points,
// with corners of radius 6 when both sides are at least 24 points, a
// hairline frame, and centred on the x-height of `font` (resting on the
// descender when taller).
std::shared_ptr<const TextAttachment> inlineImageAttachment(const std::shared_ptr<const RichImage> &image, const QFont &font,
                                                            double maxWidth, double maxHeight);
// The corner radius an image shown at that size gets.
double inlineImageCornerRadius(QSizeF shown);

// The local image paths that were missing when they rendered (at most 128;
// standardized paths). Main thread.
const std::set<std::string> &missingMarkdownImagePaths();
// Forgets the recorded paths that now name an existing file; true when any
// did, or when the record is full (it may have missed some), so the
// transcript renders again. Main thread.
bool forgetFoundMarkdownImagePaths();
void clearMissingMarkdownImagePaths();

namespace MarkdownImageCache {
std::size_t size();
std::size_t cost();
void clear();
} // namespace MarkdownImageCache

} // namespace tamb
