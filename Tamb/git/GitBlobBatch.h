#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/GitBaseline.h"

namespace tamb {

// Many objects read through one `git cat-file --batch` process instead of
// one process per file.
class GitBlobBatch final {
public:
    GitBlobBatch() = delete;

    // One answer per requested object name.
    struct Object {
        bool found = false;
        std::string oid;  // full object id
        std::string type; // "blob", "tree", ...
        std::string data; // exact content
        static Object missing() { return {}; }
        friend bool operator==(const Object &, const Object &) = default;
    };

    struct Header {
        std::string oid;
        std::string type;
        size_t size = 0;
        friend bool operator==(const Header &, const Header &) = default;
    };

    // Reads `names` ("HEAD:path", an object id, ...) in `root`. Exactly
    // one object per name, in order. A name holding a line break (which the
    // batch cannot take) is looked up by itself and asked for by its object
    // id. Nothing when git fails. No names: an empty list, and git is not
    // run. Blocking.
    static std::optional<std::vector<Object>> read(const std::vector<std::string> &names, const std::string &root,
                                                   std::chrono::milliseconds timeout);
    // Exactly `count` objects from batch output; content is read by size,
    // so it may hold any bytes. An answer that cannot be read is Missing.
    static std::vector<Object> parse(std::string_view output, size_t count);
    // "<oid> <type> <size>" with a hexadecimal oid of 40 or more digits.
    static std::optional<Header> parseHeader(std::string_view line);

    // What each file holds in HEAD, one entry per distinct path: NotRepo
    // outside every repository, Untracked when HEAD has no blob for it or
    // git fails. One git run per repository. Blocking.
    static std::map<std::string, GitBaseline> headBlobs(const std::vector<std::string> &paths);
};

inline std::ostream &operator<<(std::ostream &stream, const GitBlobBatch::Object &object)
{
    if (!object.found) return stream << "missing";
    return stream << "found(" << object.oid << " " << object.type << " " << object.data.size() << " bytes)";
}

} // namespace tamb
