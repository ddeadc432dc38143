#pragma once

#include <memory>
#include <optional>
#include <string>

class QMimeData;

namespace tamb {

// What dragging a segment out of a pane title's mode toggle carries: the
// file, the mode ("file", "diff" or "preview") and, for a diff, its base.
// Any target that takes files sees the drag as a drag of that file.
struct EditorModeDrag {
    std::string path;
    std::string mode;
    std::optional<std::string> base;

    // The MIME type of the payload (the type identifier "org.tamb.editor-mode").
    static const char *mimeType();

    // {"path", "mode"[, "base"]}.
    std::string toJSON() const;
    // None unless "path" and "mode" are strings; a null "base" is no base.
    static std::optional<EditorModeDrag> fromJSON(const std::string &json);

    // A new drag payload: the file URL plus the JSON.
    std::unique_ptr<QMimeData> mimeData() const;
    // The payload of a drop, when it carries one.
    static std::optional<EditorModeDrag> read(const QMimeData &data);

    friend bool operator==(const EditorModeDrag &, const EditorModeDrag &) = default;
};

} // namespace tamb
