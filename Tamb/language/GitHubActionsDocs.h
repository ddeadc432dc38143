#pragma once

#include "language/GitHubActions.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// The built-in documentation of GitHub Actions workflow and action files:
// which keys stand where, what they mean, which fixed values a key takes,
// and the expression contexts, their properties and the functions. Strings
// are UTF-8; descriptions are Markdown shown as they stand. Immutable once
// built, so any thread may read it.
struct GitHubActionsDocs {
    struct Property {
        std::optional<std::string> type;
        std::optional<std::string> description;
        friend bool operator==(const Property &, const Property &) = default;
    };

    // One kind of YAML value; every field may be absent.
    struct Definition {
        std::optional<std::string> description;
        std::map<std::string, Property, std::less<>> properties; // the named keys of a mapping of this kind
        std::optional<std::string> looseValueType;              // the kind of any key `properties` does not name
        std::optional<std::string> looseKeyType;                // "job-id" labels such keys "<job_id>"
        std::vector<std::string> oneOf;                         // alternative kinds
        std::optional<std::string> itemType;                    // the kind of a sequence's items
        std::optional<std::string> constant;                    // the one fixed value this kind stands for
        friend bool operator==(const Definition &, const Definition &) = default;
    };
    using Definitions = std::map<std::string, Definition, std::less<>>;

    // One completion offer: the key or value text, its documentation and
    // the key path in display form.
    struct Candidate {
        std::string name;
        std::optional<std::string> description;
        std::string notation;
        friend bool operator==(const Candidate &, const Candidate &) = default;
    };

    // The result of walking a key path through the definitions.
    struct Resolution {
        std::vector<std::string> definitions; // empty when the last key has no type
        std::optional<std::string> description;
        bool loose = false; // the last key matched as a free key
        std::string label;  // the path in display form, such as jobs.<job_id>.steps[*].with
        friend bool operator==(const Resolution &, const Resolution &) = default;
    };

    struct Function {
        std::string name; // as the catalog spells it
        std::string description;
        friend bool operator==(const Function &, const Function &) = default;
    };

    // A remote `uses` reference: owner/repo[/path][@ref].
    struct RemoteAction {
        std::string owner;
        std::string repo;
        std::string path; // possibly empty, segments joined by "/"
        std::optional<std::string> ref;
        friend bool operator==(const RemoteAction &, const RemoteAction &) = default;

        // None for an empty value, a local ("./") or Docker ("docker://")
        // reference, and for anything without an owner and a repository.
        static std::optional<RemoteAction> parse(std::string_view uses);
        std::string repositoryPage() const;
        std::string webPage() const;
        std::string metadataPage() const;
    };

    // The host of the site holding the repositories that references name.
    static constexpr std::string_view codeHost = "github.com";

    Definitions workflow;
    Definitions action;
    std::map<std::string, std::string, std::less<>> contexts;
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> properties;
    std::map<std::string, Function, std::less<>> functions; // keyed by the lowercased name

    // The process-wide catalog, decoded from the built-in resource on first
    // use (thread-safe); null when that resource does not decode.
    static const GitHubActionsDocs *shared();
    // The built-in resource, JSON in the catalog's file format.
    static std::string_view builtInResource();
    // Decodes the file format: none when a required member is missing, a
    // member has the wrong JSON type or a root definition is missing.
    static std::optional<GitHubActionsDocs> decode(std::string_view json);

    // Every name reachable from `names` through `oneOf`, once each, in
    // breadth-first order, the given names first.
    static std::vector<std::string> expand(const std::vector<std::string> &names, const Definitions &definitions);
    static std::optional<std::string> firstDescription(const std::vector<std::string> &names,
                                                       const Definitions &definitions);

    std::optional<Resolution> resolve(const std::vector<std::string> &path, GitHubActions::Kind kind) const;
    // (description, label) for a key hover; none for a free key.
    std::optional<std::pair<std::string, std::string>> keyDoc(const std::vector<std::string> &path,
                                                              GitHubActions::Kind kind) const;
    // The keys that may stand in the mapping at `path`, sorted by name.
    std::vector<Candidate> keyCandidates(const std::vector<std::string> &path, GitHubActions::Kind kind) const;
    // The fixed values the key at `path` accepts, in catalog order.
    std::vector<Candidate> valueCandidates(const std::vector<std::string> &path, GitHubActions::Kind kind) const;
    // (title, body) of the expression whose dotted segments are given.
    std::optional<std::pair<std::string, std::string>> expressionDoc(const std::vector<std::string> &segments,
                                                                     bool isFunction) const;

    const Definitions &definitionsFor(GitHubActions::Kind kind) const;
    static std::string_view rootName(GitHubActions::Kind kind);
};

} // namespace tamb
