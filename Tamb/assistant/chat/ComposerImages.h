#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assistant/chat/ChatRecords.h"

class QImage;

namespace tamb {

class SerialQueue;

namespace composer_images {

// The most pixels a picture may declare before it is decoded: a small
// file that claims 30,000 x 30,000 pixels would otherwise make the decoder
// allocate gigabytes. 64 Mpx holds any camera photo of today.
inline constexpr long long maxDecodedPixels = 64LL * 1024 * 1024;

// The attachment of an encoded picture: decoded (refused when it declares
// more than maxDecodedPixels), scaled so that its larger side is at most
// `largestSide` pixels (each side truncated to whole pixels, smooth
// interpolation), encoded as PNG. Nothing when the bytes are not a
// picture or it has no pixels. Any thread; blocking.
std::optional<AssistantAttachment> attachmentFromImage(std::string_view encoded, int largestSide);

// The image drawn into a new RGBA bitmap (8 bits a sample, with alpha) of
// width x height pixels, both truncated toward zero, with smooth
// interpolation; a null image when the bitmap cannot be made.
QImage scaledBitmap(const QImage &image, double width, double height);

// Whether stored bytes decode as a picture within maxDecodedPixels.
bool decodesAsImage(std::string_view bytes);

// The queue the composer prepares and stores pictures on: one thread, so
// pictures come out in the order they went in.
SerialQueue &imageQueue();

} // namespace composer_images
} // namespace tamb
