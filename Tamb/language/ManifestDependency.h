#pragma once

#include "foundation/TextRange.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The kind of a dependency manifest: npm's package.json, or Bundler's
// Gemfile, gems.rb and .gemspec files.
enum class ManifestKind { npm, bundler };

// "npm" or "bundler".
std::string rawValue(ManifestKind kind);
// From the file's own name, exact case; none for any other file.
std::optional<ManifestKind> detectManifestKind(std::optional<std::string_view> filePath);

// The dependency named under the pointer in a manifest. Pure functions over
// UTF-16 text; offsets and ranges in UTF-16 units of the whole text.
// Malformed text never fails: it gives no dependency.
struct ManifestDependency {
    std::string name;                       // as written, escapes kept
    std::optional<std::string> requirement; // as written
    TextRange range;                        // the name, or a package.json requirement under the pointer
    friend bool operator==(const ManifestDependency &, const ManifestDependency &) = default;

    // Texts this long or longer get no dependency hover.
    static constexpr std::ptrdiff_t maxScanBytes = 512000;
    // package.json's sections whose keys are dependencies.
    static const std::vector<std::string> &npmSections();

    // The key under an offset of a JSON text: the keys of its containers
    // from the outside in ("" for an unnamed one), its own name, the range
    // under the pointer (the key, or its string value) and its value when
    // that is a string.
    struct JSONKey {
        std::vector<std::string> path;
        std::string name;
        TextRange hit;
        std::optional<std::string> value;
        friend bool operator==(const JSONKey &, const JSONKey &) = default;
    };
    static std::optional<JSONKey> jsonKey(std::ptrdiff_t offset, std::u16string_view text);
    static std::optional<ManifestDependency> packageJSONDependency(std::ptrdiff_t offset, std::u16string_view text);
    // A `gem`/`add_dependency` line of a Gemfile or gemspec, the pointer on the name.
    static std::optional<ManifestDependency> gemDependency(std::ptrdiff_t offset, std::u16string_view text);
    // The version constraints among the quoted arguments after a gem's name,
    // joined with ", ".
    static std::optional<std::string> gemRequirement(std::u16string_view rest);
    // The package's page on its registry (npmjs.com, rubygems.org).
    static std::optional<std::string> registryURL(ManifestKind kind, std::string_view name);
};

} // namespace tamb
