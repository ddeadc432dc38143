#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The short identifier the file tree shows on a project's licence file,
// from the beginning of its text (UTF-8): an SPDX tag wins, else a phrase
// characteristic of one of fourteen common licences.
std::optional<std::string> detectLicenseName(std::string_view text);

// The identifier written after "SPDX-License-Identifier:", trimmed of
// quotes, "*", "/" and ")"; nothing when absent or empty.
std::optional<std::string> spdxLicenseIdentifier(std::string_view text);

// The version of a GNU licence text, from its upper-cased text.
std::optional<std::string> gplVersion(std::string_view upperCasedText);

} // namespace tamb
