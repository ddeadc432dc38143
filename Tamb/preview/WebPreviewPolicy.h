#pragma once

#include "foundation/RGBColor.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// What a web preview's page may do, decided without the web engine: which
// local files it may read, where its links may go, how much of its reports
// is kept, the colours it reports, and the stamps of the local files it
// uses. Plain C++.
namespace WebPreviewPolicy {

// The path with every link resolved and no "." or ".."; none when it does
// not exist.
std::optional<std::string> canonicalPath(const std::string &path);
// The folder a page may read: the workspace root for a file inside it,
// else the file's own folder.
std::string readAccessFolder(const std::string &file, const std::optional<std::string> &workspaceRoot);
// Whether a page may read a local file: an existing regular file whose
// canonical path (links resolved) lies inside the canonical folder.
bool mayRead(const std::string &path, const std::string &folder);
// The canonical path under which a file the page names is tracked: one
// the page may read, or one not there yet whose folder lies inside the
// page's (its creation reloads the page); none for anything else.
std::optional<std::string> trackablePath(const std::string &path, const std::string &folder);

// Where a navigation the page asks for goes: the loaded document itself
// (a reload, an anchor) stays; http and https leave for the system, and a
// local file opens in the editor, both only after a click or key in the
// preview; everything else is dropped.
enum class Route { Stay, OpenExternal, OpenInEditor, Drop };
struct Navigation {
    std::string scheme;
    std::string path;
    bool isLoadedDocument = false;
    bool userGesture = false;
};
Route route(const Navigation &navigation);

// The caps on what the page reports: a selection of at most 16,000 units,
// at most 512 files, each path at most 4,095 characters.
inline constexpr std::size_t selectionCap = 16000;
inline constexpr std::size_t assetCap = 512;
inline constexpr std::size_t assetPathCap = 4095;
std::u16string cappedSelection(std::u16string text);

// An opaque "rgb(…)" or "rgba(…)" of a computed style; none for anything
// else (a transparent colour, a keyword, a percentage).
std::optional<RGBColor> cssColor(std::string_view text);
// The first and last opaque rgb colours of a gradient (top and bottom,
// swapped for one drawn "to top"); none for no gradient, one that uses
// custom properties or light-dark(), or one without an opaque stop.
std::optional<std::pair<RGBColor, RGBColor>> cssGradientColors(std::string_view text);
// The page's top and bottom background from the computed styles its
// script reports: the root's colour, else the body's, else the root's
// gradient, else the body's, else (30, 30, 30) for a page that declares a
// dark scheme in force, else white.
struct PageFacts {
    std::string root, body, rootImage, bodyImage;
    bool dark = false;
};
std::pair<RGBColor, RGBColor> pageBackground(const PageFacts &facts);
// "#rrggbb" of a colour.
std::string canvasHex(const RGBColor &colour);

// The local files a stylesheet names in url() and quoted @import, once
// each, in order: relative references resolved against its folder (query
// and fragment left out), never a fragment, a host-relative or an absolute
// address. At most its first 4 MiB are read; a sheet that cannot be read
// or is not UTF-8 names nothing.
std::vector<std::string> cssReferences(const std::string &path);

// The local files a page uses, with the modification time each had when
// last seen (none for a file that could not be read): at most 512.
class FileStamps {
public:
    // Takes a reported file into the table, once; false when the table is
    // full or the path too long.
    bool track(const std::string &path);
    // After a save of a tracked file: its stamp is current again. False for
    // a file not tracked.
    bool restamp(const std::string &path);
    // Whether a tracked file under one of `directories` (real paths; any,
    // when null) changed since it was stamped; the stamps are brought up to
    // date.
    bool stale(const std::set<std::string> *directories);
    bool tracks(const std::string &canonical) const { return m_stamps.count(canonical) != 0; }
    std::size_t size() const { return m_stamps.size(); }
    void clear();

    // A file's modification time in nanoseconds, none when unreadable; for
    // a symbolic link the later of the link's and its target's.
    static std::optional<int64_t> modificationTime(const std::string &path);

private:
    std::map<std::string, std::optional<int64_t>> m_stamps;
    std::set<std::string> m_directories;
};

} // namespace WebPreviewPolicy
} // namespace tamb
