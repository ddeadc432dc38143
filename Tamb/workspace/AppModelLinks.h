#pragma once

// Where a link in a text leads: its line anchor, and the file of the
// workspace it names. Reads the file system and the folder's listing; the
// model follows what it finds (AppModelLinks.cpp).

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

struct AppModelCore;
class EditorPane;

class AppModelLinks {
public:
    explicit AppModelLinks(const AppModelCore &core) : m_core(core) {}
    AppModelLinks(const AppModelLinks &) = delete;
    AppModelLinks &operator=(const AppModelLinks &) = delete;

    // A place a link names in its fragment: "L12", "L3-7" (or "L3-L7"),
    // "L12C5"; 1-based.
    struct LinkPosition {
        int line = 1;
        std::optional<int> endLine;
        std::optional<int> column;
        friend bool operator==(const LinkPosition &, const LinkPosition &) = default;
    };
    static std::optional<LinkPosition> parseLineAnchor(std::string_view fragment);
    // The existing file a path names, relative to the pane's file and the
    // workspace: never a file outside the workspace root (or, without a
    // root, outside the document's folder).
    std::optional<std::string> resolveLinkPath(const std::string &path, const EditorPane &pane) const;
    struct FileLink {
        std::string path;
        std::optional<LinkPosition> position;
    };
    std::optional<FileLink> resolveFileLink(const std::string &link, const EditorPane &pane) const;

private:
    // The window's shared state, owned by the model.
    const AppModelCore &m_core;
};

} // namespace tamb
