#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

class DiffBase;

// A changed file dragged out of a changes list: its path and the raw diff
// base the list compared against, so a drop on the editor opens the same
// diff. It travels as JSON beside the file's URL. The JSON also names the
// process that began the drag: a payload from any other origin is read as
// a plain file.
struct GitChangeDrag {
    static constexpr std::string_view pasteboardType = "org.tamb.git-change";

    std::string path;
    std::string base;

    static GitChangeDrag make(const std::string &path, const DiffBase &base);
    // Compact JSON: "path", "base" and this process's mark.
    std::string encode() const;
    // A drag of this process only; any member order, other members ignored;
    // both members must be strings.
    static std::optional<GitChangeDrag> decode(std::string_view json);
    friend bool operator==(const GitChangeDrag &, const GitChangeDrag &) = default;
};

} // namespace tamb
