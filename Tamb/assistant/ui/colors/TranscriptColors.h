#pragma once

#include "richtext/RichColor.h"

#include <memory>

namespace tamb {

// "transcriptSecondary": the colour of list markers, quotes, table headers
// and secondary captions in the transcript; white at 55 % in dark, black at
// 60 % in light. One object for the process.
const std::shared_ptr<const NamedColor> &transcriptSecondaryColor();

// "transcriptHairline": the frames of images in the transcript; white at
// 8 % in dark, black at 4.5 % in light. One object for the process.
const std::shared_ptr<const NamedColor> &transcriptHairlineColor();

} // namespace tamb
