#pragma once

#include <optional>
#include <string>

namespace tamb {

// What a drag over a chat's pane would do in its composer, as the pane's
// host classifies each drag update: offer or insert the dragged files as
// paths (Alt held: insert), or attach the dragged images. `count` is the
// number of files the drag carries.
struct ComposerDrop {
    enum class Kind { OfferPaths, InsertPaths, AttachImages };
    Kind kind = Kind::OfferPaths;
    int count = 0;
    friend bool operator==(const ComposerDrop &, const ComposerDrop &) = default;

    // The composer's banner line for the drag: "Hold Alt to insert " or
    // "Insert ", then "the path" (one) or the count and " paths"; none for
    // attached images.
    std::optional<std::string> hint() const;
};

} // namespace tamb
