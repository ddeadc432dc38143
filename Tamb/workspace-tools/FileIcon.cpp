/*
 * Upper-cases the ASCII letters of a path's last component and compares the part before its first
 * separator with a fixed set of licence names.
 */
#include "workspace-tools/FileIcon.h"

#include <string>

namespace tamb::FileIcon {

bool isLicense(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (char &c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');

    const std::string stem = name.substr(0, name.find_first_of(".-_"));
    if (stem == "COPYING" || stem == "UNLICENSE" || stem == "LICENSE" || stem == "LICENCE") return true;
    // Cut at the dot only: "third_party-license.md" gives "THIRD-PARTY-LICENSE" here, while the
    // stem above stops at "THIRD".
    std::string beforeDot = name.substr(0, name.find('.'));
    for (char &c : beforeDot)
        if (c == '_') c = '-';
    return beforeDot == "THIRD-PARTY-LICENSE" || beforeDot == "THIRD-PARTY-LICENCE";
}

} // namespace tamb::FileIcon
