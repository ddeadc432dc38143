#pragma once

#include "assistant/ui/markdown/AssistantImageDragSource.h"

#include <QByteArray>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QImage;
class QMimeData;
class QObject;

namespace tamb {

// File links dragged out of assistant text: a file link leaves as its file
// plus a record of the linked line that the editor's drop reads. Images
// leave as the files of AssistantImageDragSource.h. Main thread.

// A file link dragged out of assistant text: the file, the linked line (an
// end line for a range) and the column counted from 0. Carried beside the
// file's URL as JSON under "org.tamb.assistant-link".
struct AssistantLinkDrag {
    static constexpr std::string_view pasteboardType = "org.tamb.assistant-link";

    std::string path;
    int64_t line = 1;
    std::optional<int64_t> endLine;
    int64_t column = 0;
    friend bool operator==(const AssistantLinkDrag &, const AssistantLinkDrag &) = default;

    // Where a link points, as its "#" anchor gives it: first line and
    // column 1.
    struct Location {
        int64_t line = 1;
        std::optional<int64_t> endLine;
        std::optional<int64_t> column;
    };
    // Nothing without a location (a plain file is dragged then), for a
    // path that is not absolute, or a negative number. The end line counts
    // only past the line.
    static std::optional<AssistantLinkDrag> make(const std::string &path, const std::optional<Location> &location);

    // {"path":…,"line":…,"endLine":…,"column":…}, "endLine" left out when
    // absent, forward slashes escaped.
    std::string json() const;
    // Any JSON object with "path", "line" and "column" (and an optional
    // "endLine", null allowed); other keys ignored. Nothing for anything
    // else, a relative path or a negative number.
    static std::optional<AssistantLinkDrag> fromJSON(std::string_view text);

    // The drag payload: the file's URL, and the record when it encodes.
    std::unique_ptr<QMimeData> pasteboardItem() const;
    // The record a drop carries. It counts only when this process began
    // the drag (its payload is one pasteboardItem made); nothing otherwise.
    static std::optional<AssistantLinkDrag> fromDraggingInfo(const QMimeData *data);
};

} // namespace tamb
