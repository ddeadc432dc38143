#pragma once

#include <string_view>

namespace tamb::FileIcon {

// Whether a file is a licence file, judged from the last component of
// `path` alone (nothing is read from disk): COPYING, LICENSE, LICENCE or
// UNLICENSE before the first ".", "-" or "_", or THIRD-PARTY-LICENSE /
// THIRD-PARTY-LICENCE (with "_" or "-") before the first ".". Letter case
// is ignored. A folder with such a name passes too.
bool isLicense(std::string_view path);

} // namespace tamb::FileIcon
