#pragma once

#include "foundation/JSONValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The build's own facts, written by the build into the binary, under the
// keys every reader uses: "CFBundleName" (the application's name),
// "CFBundleShortVersionString" (the version), "CFBundleVersion" (the build
// number), "GitCommitSHA" (the commit built) and "NSHumanReadableCopyright".
// The one reader of them: the About window, the diagnostics and the issue
// report, terminals ($TERM_PROGRAM_VERSION) and the Codex client version.

// The value under `key`, trimmed of blanks and tabs at both ends; none when
// the key is missing or the trimmed value is empty.
std::optional<std::string> infoDictionaryString(std::string_view key);

// Tests replace the build's values (none: the build's own again).
void overrideInfoDictionaryForTesting(std::optional<std::map<std::string, std::string>> values);

} // namespace tamb
