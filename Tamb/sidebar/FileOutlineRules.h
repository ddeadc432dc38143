#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tamb {

class FileNode;

// The rules of the file outline that do not depend on drawing: row
// geometry, compact-folder chains, lookups in the loaded tree and the drop
// rule. Main thread only (they read and may load FileNodes).
namespace FileOutlineRules {

constexpr double rowHeight = 24;
constexpr double indent = 14;
// Every cell indents itself: level × 14 + these.
constexpr double glyphColumnStart = 16;
constexpr double glyphColumnEnd = 30;
constexpr double glyphCentre = 23;
constexpr double textStart = 35;
// The folder toggle zone is the glyph column widened by 2 each side.
constexpr double toggleSlack = 2;
// A chain walk stops here whatever the disk holds.
constexpr int maxCompactSteps = 256;

inline double levelX(int level, double offset) { return level * indent + offset; }
bool inToggleZone(int level, double x);
bool inNameZone(int level, double x, double nameWidth);

// The row item for a node: with compact folders on, the deepest folder of
// the chain of folders that each hold exactly one folder (loading folders on
// the way); else the node.
std::shared_ptr<FileNode> compactTail(const std::shared_ptr<FileNode> &node, bool compactFolders);
// The folders one compact row shows, top first: the node and the parents
// above it that hold only it (never the root). The node alone for a file
// or with compact folders off.
std::vector<std::shared_ptr<FileNode>> compactChain(const std::shared_ptr<FileNode> &node, bool compactFolders);
// The names a row shows: the chain's names when it has two or more, else
// empty (the row shows the node's own name).
std::vector<std::string> segmentNames(const std::shared_ptr<FileNode> &node, bool compactFolders);
// A node of the loaded tree: searched into expanded folders (and, with
// compact folders, into folders holding one folder only). Reads no disk.
std::shared_ptr<FileNode> findNode(const std::shared_ptr<FileNode> &root, const std::string &url, bool compactFolders);
// Whether `source` may be dropped into folder `target`: not into its own
// folder, not onto itself, not into its own subtree.
bool dropAllowed(const std::string &target, const std::string &source);
// "+ 12,345 more…" in the locale's grouping (a comma here).
std::string truncationText(int count);
std::string truncationToolTip();

} // namespace FileOutlineRules
} // namespace tamb
