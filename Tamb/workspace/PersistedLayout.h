#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace tamb {

class PaneLayout;

namespace workspace_detail {
struct Decoding;
}

// The stored split tree over a workspace state's panes: a leaf names a pane
// by its index in `WorkspaceState::panes`; a split holds an axis string
// ("horizontal" or "vertical"), one weight per child and the children.
// Nothing forces the weights to match the children or a leaf to name an
// existing pane: `toPaneLayout` repairs all of that when the tree is applied.
//
// JSON: {"leaf": {"_0": index}} or
//       {"split": {"axis": ..., "weights": [...], "children": [...]}};
// the older split form {"split": {"axis", "fraction", "_2", "_3"}} is read,
// never written.
class PersistedLayout {
public:
    struct Leaf {
        int64_t index = 0;
        friend bool operator==(const Leaf &, const Leaf &) = default;
    };
    struct Split {
        std::string axis;
        std::vector<double> weights;
        std::vector<PersistedLayout> children;
        friend bool operator==(const Split &, const Split &) = default;
    };

    PersistedLayout() : m_node(Leaf{}) {}
    static PersistedLayout leaf(int64_t index);
    static PersistedLayout split(std::string axis, std::vector<double> weights, std::vector<PersistedLayout> children);

    bool isLeaf() const { return std::holds_alternative<Leaf>(m_node); }
    const Leaf *asLeaf() const { return std::get_if<Leaf>(&m_node); }
    const Split *asSplit() const { return std::get_if<Split>(&m_node); }

    // Weights that are not finite numbers are written as 0, which the live
    // tree's normalisation treats as "give this child an equal share".
    JSONValue toJSON() const;
    static Result<PersistedLayout> fromJSON(const JSONValue &json);
    static PersistedLayout decode(const JSONValue &json, const std::string &path, workspace_detail::Decoding &);

    // The live tree for this stored tree. `paneForIndex` gives the id of the
    // pane restored at a stored index, or nothing when none was; leaves
    // without a pane are dropped with their weights, and a split left with
    // no child is dropped. Every split gets a fresh id. Nothing when no pane
    // of the tree survives.
    std::optional<PaneLayout> toPaneLayout(const std::function<std::optional<Uuid>(int64_t)> &paneForIndex) const;
    // The stored tree for a live tree; `indexForPane` gives a pane id's
    // position in the stored pane list.
    static PersistedLayout fromPaneLayout(const PaneLayout &layout, const std::function<int64_t(const Uuid &)> &indexForPane);

    friend bool operator==(const PersistedLayout &, const PersistedLayout &) = default;

private:
    explicit PersistedLayout(std::variant<Leaf, Split> node) : m_node(std::move(node)) {}
    std::variant<Leaf, Split> m_node;
};

// One tab of a stored pane. Every field is optional and written only when
// present; the JSON keys equal the field names.
struct PersistedTab {
    std::optional<std::string> path;             // document file, or the file a diff shows
    std::optional<std::string> unsaved;          // unsaved text kept inline
    std::optional<std::string> unsavedFile;      // key of the unsaved-buffer backup holding the text
    // With unsaved text of a file: the file as the edits found it, its
    // modification date (seconds since the reference date) and size in
    // bytes. A file whose stamp differs at the restore was changed by
    // another program meanwhile. Absent in records of older versions.
    std::optional<double> unsavedBaseDate;
    std::optional<int64_t> unsavedBaseSize;
    std::optional<std::string> languageOverride; // language id chosen by the user
    std::optional<bool> colouringHeld;           // shown plain since a crash while colouring it
    std::optional<std::string> kind;             // "terminal", "assistant", "diff"; absent or "document" for documents
    std::optional<std::string> terminalCWD;
    std::optional<std::string> terminalID;
    std::optional<std::string> terminalTitle;
    std::optional<int64_t> terminalCols;
    std::optional<int64_t> terminalRows;
    std::optional<std::string> assistantSessionID; // a chat tab's conversation id
    std::optional<std::string> diffBase;           // a diff tab's base in its text form
    std::optional<bool> morphedFromDocument;
    std::optional<bool> previewing;
    std::optional<double> previewScrollY; // whole points; absent below 1

    bool isDocument() const { return !kind || *kind == "document"; }
    // True when the tab carries unsaved text, inline or in a backup.
    bool holdsUnsavedText() const { return unsaved.has_value() || unsavedFile.has_value(); }

    JSONValue toJSON() const;
    static Result<PersistedTab> fromJSON(const JSONValue &json);
    static PersistedTab decode(const JSONValue &json, const std::string &path, workspace_detail::Decoding &);

    friend bool operator==(const PersistedTab &, const PersistedTab &) = default;
};

// One stored pane: its tabs in tab-bar order and the index of its active tab.
struct PersistedPane {
    std::vector<PersistedTab> openTabs; // "openTabs", required
    std::optional<int64_t> activeTabIndex;

    JSONValue toJSON() const;
    static Result<PersistedPane> fromJSON(const JSONValue &json);
    static PersistedPane decode(const JSONValue &json, const std::string &path, workspace_detail::Decoding &);

    friend bool operator==(const PersistedPane &, const PersistedPane &) = default;
};

std::ostream &operator<<(std::ostream &, const PersistedLayout &);
std::ostream &operator<<(std::ostream &, const PersistedTab &);
std::ostream &operator<<(std::ostream &, const PersistedPane &);

} // namespace tamb
