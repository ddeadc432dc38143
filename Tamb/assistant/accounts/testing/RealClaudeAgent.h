#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/AtomicFile.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::testing {

// The `claude` agent the project pins in its npm tooling: node_modules/.bin/
// claude once the package's install step put the native binary there; with
// install scripts off (as the setup installs), the platform package's
// binary that npm unpacked beside it, the same release. Nothing when neither
// is a native executable: the tests that need it fail then, they never skip.
inline std::optional<std::string> realClaudeAgent()
{
    const auto isNativeExecutable = [](const std::string &path) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return false;
        const std::optional<std::string> head = readUpTo(descriptor, 4);
        ::close(descriptor);
        return head && *head == "\x7f" "ELF" && ::access(path.c_str(), X_OK) == 0;
    };
    const std::string modules = sourceDir() + "/node_modules";
    std::error_code error;
    const std::filesystem::path linked = std::filesystem::canonical(modules + "/.bin/claude", error);
    if (!error && isNativeExecutable(linked.string())) return linked.string();
#if defined(__x86_64__)
    const std::string platform = "linux-x64";
#elif defined(__aarch64__)
    const std::string platform = "linux-arm64";
#else
    const std::string platform = "unsupported";
#endif
    const std::string binary = modules + "/@anthropic-ai/claude-code-" + platform + "/claude";
    if (isNativeExecutable(binary)) return binary;
    return std::nullopt;
}

inline constexpr const char *realClaudeAgentMissing =
    "the claude agent of the npm tooling is not installed (scripts/setup.sh installs it)";

} // namespace tamb::testing
