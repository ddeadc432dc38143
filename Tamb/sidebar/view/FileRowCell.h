#pragma once

#include <QtGui/QColor>
#include <QtCore/QRectF>
#include <QtGui/QFont>
#include <QtWidgets/QStyledItemDelegate>

#include <optional>
#include <string>
#include <vector>

#include "git/GitChange.h"
#include "language/DependencyInstall.h"

class QPainter;

namespace tamb {

class FileNode;

// Everything one file or folder row draws, filled by the outline for each
// row it paints (the source-control list fills its own).
struct FileRowCellState {
    std::string name;                  // the drawn name; a compact row joins its segments with " / "
    std::vector<std::string> segments; // a compact row's folders, top first (two or more), else empty
    std::string path;                  // for the glyph
    std::optional<std::string> language;
    int depth = 0;
    bool isDirectory = false;
    bool expanded = false;
    bool isGitIgnored = false;
    bool isSymlink = false;
    std::optional<GitStatusKind> gitStatus;
    // Where the change lies, for a row of a list that stages: a box before
    // the git letter, checked, empty or mixed.
    std::optional<StagedState> stagedState;
    std::optional<std::string> licenseType;
    bool bandEmphasized = false; // under the focused band: white text and glyph
    bool showsContextOutline = false;
    bool isEditing = false;
    std::optional<int> editingSegment;
    std::optional<int> hoveredSegment;
    std::optional<int> contextSegment;
    std::optional<int> dropSegment;
    bool truncation = false;
    int truncatedCount = 0;
    // The window is not key: the row is drawn grey at 90 %.
    bool inactive = false;
    // Points the row's content is moved right by, its band staying put.
    double contentNudge = 0;
    // A manifest's dependency install: a turning spinner while it runs, a
    // failure mark when its last run failed.
    std::optional<DependencyInstall::RunState> installState;
    // The spinner's angle in turns (0 to 1).
    double spinnerPhase = 0;
};

// The cell of one file or folder row, drawn in one pass: the glyph (a
// chevron for folders), the name or the compact segments with their marks,
// the licence suffix, the git letter in its coloured box and the symlink
// badge. Geometry follows the row: each level indents 14 points, the glyph
// column spans level × 14 + 16 to + 30, the name starts at level × 14 + 35.
// Fonts, letter boxes and tinted glyphs are built once per process.
namespace FileRowCell {

constexpr double gitBox = 15;
constexpr double trail = 16;
constexpr double badgeSize = 11;

QFont rowFont();
double textX(int depth);
// Width kept free at the trailing edge for the badge, the git letter and
// the staged-state box.
double trailingReserve(bool badge, bool gitStatus, bool stageBox = false);
// The name's width, or a compact row's segments' (one point less per
// separator, for the kerned slash).
double nameWidth(const FileRowCellState &state);
double segmentsTextWidth(const std::vector<std::string> &names);
// Each segment's (minX, maxX) in the row, or none where the leading
// ellipsis hides it or it is narrower than 6 points.
std::vector<std::optional<std::pair<double, double>>> segmentFrames(const FileRowCellState &state, double width);
// The segment a point hits (2.5 points of slack each side), if any.
std::optional<int> segmentIndex(const FileRowCellState &state, double width, double x);
constexpr double stageBox = 15;
constexpr double stageGap = 6;
// The staged-state box: 6 points before the git letter's box, none
// without a staged state.
std::optional<QRectF> stageBoxRect(const FileRowCellState &state, double width, double height);
// Whether a point hits the staged-state box grown by 3 points.
bool stageBoxHit(const FileRowCellState &state, double width, double height, QPointF point);
// The git letter's box grown by 3 points, for clicks.
std::optional<GitStatusKind> gitLetterHit(const FileRowCellState &state, double width, double x, double y, double height);
std::string_view gitLetter(GitStatusKind kind);
QColor gitLetterColor(GitStatusKind kind, bool dark);
// The text before an edited segment ("a / " for b of a / b / c).
QString editingPrefix(const FileRowCellState &state);

// Where a row's install spinner or failure mark sits: a 12-point square
// ending 4 points before the trailing reserve.
QRectF installMarkRect(const FileRowCellState &state, double width, double height);

// Paints a row into `rect` (the full row) of a view with `palette`.
void paint(QPainter &painter, const QRectF &rect, const FileRowCellState &state, const QPalette &palette);

} // namespace FileRowCell
} // namespace tamb
