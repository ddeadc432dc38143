#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// An agent command's version as integer components ("2.1.14" -> 2, 1, 14).
struct CLIVersion {
    std::vector<long long> components;

    // Reads a version at the start of `text`: leading "v"s and white space
    // skipped, then the run of digits and dots.
    static std::optional<CLIVersion> read(std::string_view text);
    // The first version readable anywhere in `text`, trying each digit from
    // the left.
    static std::optional<CLIVersion> scan(std::string_view text);

    std::string description() const;
    friend bool operator==(const CLIVersion &, const CLIVersion &) = default;
    // Missing components count as 0: 2.1 == 2.1.0 for ordering.
    friend bool operator<(const CLIVersion &a, const CLIVersion &b);
};

// A model that needs a newer agent than the one installed, and the lowest
// agent version that offers it.
struct ModelNeedingAgent {
    std::string name;
    CLIVersion required;
    friend bool operator==(const ModelNeedingAgent &, const ModelNeedingAgent &) = default;
};

} // namespace tamb
