#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Uuid.h"

class QMimeData;

namespace tamb {

// What a tab torn out of a tab bar carries: the tab, the pane it leaves and
// the tab's on-screen width when the drag began (a receiving bar opens a gap
// that wide).
//
// The payload is a JSON object {"tabID", "paneID", "width", "processToken"}.
// The token is random per process: a payload that does not carry ours was
// not dragged out of this process (another instance, another program, a
// forged drop) and is refused, since its ids would name tabs we never sent.
// Main thread only, like the drags that carry it.
struct TabTransfer {
    Uuid tabID;
    Uuid paneID;
    double width = 0;

    // The type identifier of the payload, and the MIME type it travels under.
    static constexpr std::string_view typeIdentifier = "org.tamb.editor-tab";
    static const char *mimeType();

    // This process's token, made on first use.
    static const std::string &processToken();

    // The payload; ids upper-case, no white space. A width that is not a
    // finite number is written as 0.
    std::string toJSON() const;
    // Keys in any order, unknown keys ignored. None when a key is missing or
    // of the wrong type, an id is not a UUID (either case), or the token is
    // not this process's.
    static std::optional<TabTransfer> fromJSON(std::string_view json);

    // A new drag payload holding the JSON under mimeType().
    std::unique_ptr<QMimeData> mimeData() const;
    // The tab a drop carries, when it carries one of ours; never logs.
    static std::optional<TabTransfer> fromMimeData(const QMimeData &data);

    // A tab's drag is in flight (from the moment the drag begins until the
    // bar that began it sees it end). Views that normally let the mouse pass
    // or swallow it consult this in their hit tests.
    static bool crossPaneDragActive;

    friend bool operator==(const TabTransfer &, const TabTransfer &) = default;
};

std::ostream &operator<<(std::ostream &, const TabTransfer &);

// The local files a drop carries, in the drop's order. Empty when it carries
// no URLs, or when any of its URLs is not a local file (a mixed list is not
// taken in part).
std::vector<std::string> fileURLsFromMimeData(const QMimeData &data);

namespace TabDragImage {
// The target under the tab drag may copy it: the drag cursor shows the copy
// badge while this is set and a copy modifier is held. Set by
// tabDragOperation, cleared by every tab drop target's end-of-drag handling.
extern bool dropCanCopy;
} // namespace TabDragImage

// The operations a drag source offers and a target answers.
enum class DragOperation : unsigned { None = 0, Copy = 1, Move = 16 };
constexpr unsigned operator&(unsigned mask, DragOperation op) { return mask & unsigned(op); }

// The operation a tab drop target reports while a tab drag hovers it:
// copy when `copyAllowed`, a copy modifier is held (Shift, Alt or Control,
// read from the keyboard at the time of the call) and the source allows
// copying; else move when the source allows moving; else copy. Records
// `copyAllowed` in TabDragImage::dropCanCopy. Only the feedback follows from
// this: the drop decides again when it lands.
DragOperation tabDragOperation(bool copyAllowed, unsigned sourceOperations, bool copyModifierHeld);

} // namespace tamb
