// The build's facts, given to this one unit by the build (see
// cmake/buildinfo.cmake), so a new commit recompiles nothing else.

#include <map>
#include <string>

namespace tamb::detail {

const std::map<std::string, std::string> &buildInfoValues()
{
    static const std::map<std::string, std::string> values{
        {"CFBundleName", TAMB_BUILD_NAME},
        {"CFBundleShortVersionString", TAMB_BUILD_VERSION},
        {"CFBundleVersion", TAMB_BUILD_NUMBER},
        {"GitCommitSHA", TAMB_BUILD_COMMIT},
        {"NSHumanReadableCopyright", TAMB_BUILD_COPYRIGHT},
    };
    return values;
}

} // namespace tamb::detail
