#pragma once

#include <string_view>
#include <vector>

namespace tamb::shell {

// The notices, as the build read them from resources/notices/.
struct AcknowledgementNotice {
    const char *name;
    const char *license;
    std::string_view text;
};
const std::vector<AcknowledgementNotice> &acknowledgementNotices();
// The checkout's LICENSE file; empty when it has none.
std::string_view ownLicenseText();

} // namespace tamb::shell
