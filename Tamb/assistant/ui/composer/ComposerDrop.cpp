/*
 * Turns a drag's kind and file count into banner text: one file gives "Insert the path", three
 * give "Insert 3 paths", and zero also takes the plural.
 */
#include "assistant/ui/composer/ComposerDrop.h"

namespace tamb {

std::optional<std::string> ComposerDrop::hint() const
{
    const std::string ending = count == 1 ? std::string("the path") : std::to_string(count) + " paths";
    switch (kind) {
    case Kind::OfferPaths: return "Hold Alt to insert " + ending;
    case Kind::InsertPaths: return "Insert " + ending;
    case Kind::AttachImages: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tamb
