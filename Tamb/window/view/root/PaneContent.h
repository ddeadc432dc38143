#pragma once

#include "foundation/Uuid.h"
#include "workspace/EditorColumnSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMimeData;
class QPalette;
class QPixmap;
class QString;

class QWidget;

namespace tamb {

class AppModel;
class EditorPane;
class EditorTab;

// What a content view of a pane is made from.
struct PaneContentRequest {
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;
    bool dark = false;
    double topInset = 0;
    double bottomInset = 0;
    bool dividerBelow = false;
    EditorColumnSettings settings;
};

// Makes the widget that shows one kind of tab in a pane, or null for
// nothing. A view is made again when the tab it is keyed by changes: the
// document editor is keyed by the pane (one editor serves every document
// tab of the pane), the other kinds by the tab.
using PaneContentFactory = std::function<QWidget *(const PaneContentRequest &request, QWidget *parent)>;
// Brings an existing content view up to date with a new request (another
// document tab of the same pane, new settings or insets).
using PaneContentRefresh = std::function<void(QWidget *view, const PaneContentRequest &request)>;

struct PaneContentKind {
    PaneContentFactory make;
    PaneContentRefresh refresh;
    // The view shows the document's text and is refreshed at each change of
    // it; otherwise it follows the text itself (the editor) or shows none.
    bool followsDocument = false;
};

// What a pane's corner-pill row is made from: the pane, its bottom inset,
// and which pills it shows (the status pills on the active document's
// pane, the warning on the active pane).
struct PaneCornerPillsRequest {
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorPane> pane;
    double bottomInset = 0;
    bool showsLSP = false;
    bool showsWarning = false;
};

// Makes a pane's corner-pill row, a layer over the whole pane that takes
// clicks only on its pills, and brings it up to date. Made while the pane
// shows any pill, removed when it shows none.
struct PaneCornerPillsKind {
    std::function<QWidget *(const PaneCornerPillsRequest &request, QWidget *parent)> make;
    std::function<void(QWidget *view, const PaneCornerPillsRequest &request)> refresh;
};

// A file dragged out of a pane title's mode toggle, made by the
// application, which knows the format and the look of row drags: the
// payload of the file in a mode (with a diff's base), and the picture that
// follows the pointer, a title after an icon.
struct ModeDragFactory {
    std::function<std::unique_ptr<QMimeData>(const std::string &path, const std::string &mode,
                                             const std::optional<std::string> &base)>
        payload;
    std::function<QPixmap(const QString &title, const QPixmap &icon, const QPalette &palette)> picture;
    explicit operator bool() const { return bool(payload); }
};

// The content views by tab kind. `standard` shows documents as read-only
// text, terminals in a terminal view running the tab's shell, and chats,
// diffs and previews on the bare canvas until their views exist.
struct PaneContentFactories {
    PaneContentKind document;
    PaneContentKind terminal;
    PaneContentKind chat;
    PaneContentKind diff;
    PaneContentKind preview;
    PaneContentKind binary;
    // None in the standard set: the pills live with the editor.
    PaneCornerPillsKind cornerPills;
    // What a file dragged out of a pane title's mode toggle carries and
    // shows; none in the standard set, where the toggle's segments do not
    // drag.
    ModeDragFactory modeDrag;

    static PaneContentFactories standard();
};

// A widget of the editor canvas colour that draws nothing else.
QWidget *makeBareCanvas(bool dark, QWidget *parent);

} // namespace tamb
