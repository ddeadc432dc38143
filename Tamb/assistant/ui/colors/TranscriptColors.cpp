/*
 * Builds both transcript colours on first use and keeps them in function-local statics, so
 * concurrent first calls still create one object and later calls return a reference to it.
 */
#include "assistant/ui/colors/TranscriptColors.h"

namespace tamb {

const std::shared_ptr<const NamedColor> &transcriptSecondaryColor()
{
    static const std::shared_ptr<const NamedColor> color =
        makeAppearanceColor("transcriptSecondary", QColor::fromRgbF(0, 0, 0, 0.6f), QColor::fromRgbF(1, 1, 1, 0.55f));
    return color;
}

const std::shared_ptr<const NamedColor> &transcriptHairlineColor()
{
    static const std::shared_ptr<const NamedColor> color =
        makeAppearanceColor("transcriptHairline", QColor::fromRgbF(0, 0, 0, 0.045f), QColor::fromRgbF(1, 1, 1, 0.08f));
    return color;
}

} // namespace tamb
