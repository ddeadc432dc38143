#pragma once

#include "foundation/NginxConfig.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The built-in documentation of nginx directives and variables. Strings are
// UTF-8, documentation is Markdown. Immutable once built, so any thread may
// read it.
struct NginxDocs {
    struct Directive {
        std::string name;
        std::string family; // "http", "stream", "mail" or "core" are the ones ranked
        std::string module; // the hover's link text
        std::string url;    // the page's path on the documentation site
        std::vector<std::string> syntax; // a block directive's line ends with "{ ... }"
        std::vector<std::string> contexts; // main, http, server, location, "if in location" ...
        std::optional<std::string> defaultValue;
        std::optional<std::string> since;
        std::optional<std::string> doc;
        friend bool operator==(const Directive &, const Directive &) = default;

        std::string markdown() const;
    };

    struct Variable {
        std::string name; // with its "$"; for a prefix entry the shared start
        std::string family;
        std::string module;
        std::string url;
        bool prefix = false; // stands for every variable whose name continues `name`
        std::optional<std::string> doc;
        friend bool operator==(const Variable &, const Variable &) = default;

        // The hover text, headed by `displayName` (for a prefix entry, the
        // full name written in the text).
        std::string markdown(std::string_view displayName) const;
    };

    // The documentation site; each entry's `url` is appended to it.
    static constexpr std::string_view site = "https://nginx.org/en/docs/";
    static constexpr const char *familyOrder[] = {"http", "core", "stream", "mail"};
    static constexpr const char *topFamilies[] = {"http", "stream", "mail"};

    std::map<std::string, std::vector<Directive>, std::less<>> directives; // per name, in resource order
    std::vector<std::string> directiveNames;                              // ascending
    std::map<std::string, std::vector<Variable>, std::less<>> variables;   // entries that are no prefix
    std::vector<Variable> prefixes;                                       // longest name first, stable

    // The process-wide catalog, built from the built-in resource on first use
    // (thread-safe). Never absent; empty when the resource does not decode.
    static const NginxDocs &shared();
    static std::string_view builtInResource();
    // Decodes the resource format; none when a required key is missing or
    // of the wrong type anywhere in the file.
    static std::optional<NginxDocs> decode(std::string_view json);
    static NginxDocs build(std::vector<Directive> directives, std::vector<Variable> variables);

    // Ordered by family rank (http, core, stream, mail, then any other),
    // stably; with a family, narrowed to that family and "core" unless that
    // leaves nothing.
    template<typename Entry>
    static std::vector<Entry> ranked(std::vector<Entry> entries, const std::optional<std::string> &family);
    // "main" for no block; "if in <block>" for an if inside a block; else the innermost block.
    static std::string contextLabel(const std::vector<std::string> &blocks);
    static std::set<std::string> contexts(const std::vector<std::string> &blocks);
    // The outermost block when it is http, stream or mail.
    static std::optional<std::string> familyHint(const std::vector<std::string> &blocks);

    // The entry a hover shows for a directive or variable under these blocks.
    std::optional<Directive> directive(std::string_view name, const std::vector<std::string> &blocks) const;
    std::optional<Variable> variable(std::string_view name, const std::vector<std::string> &blocks) const;
    // "Defined on line 3", "Defined on lines 3, 7 and 12"; empty for no lines.
    static std::string definedOnLines(const std::vector<int> &lines);
    // The hover of a directive or variable found by NginxConfig::variableAt
    // in `text`: the catalog's entry, or for a variable it does not know,
    // the text's own first definition and the lines of all of them (from
    // `definitions`, as NginxConfig::definitions gives them). None when
    // neither has anything.
    std::optional<std::string> hoverText(const NginxConfig::Symbol &symbol,
                                         const std::vector<NginxConfig::Definition> &definitions,
                                         std::u16string_view text) const;

    // The completion offers: at most one directive per name, in name order,
    // each the catalogue's own entry (a key's completion copies none).
    std::vector<const Directive *> directiveCandidates(const std::vector<std::string> &blocks, bool hasMainBlock) const;
    // One variable per name, in name order; a plain entry beats a prefix one.
    std::vector<Variable> variableCandidates(const std::vector<std::string> &blocks) const;
};

extern template std::vector<NginxDocs::Directive> NginxDocs::ranked(std::vector<Directive>,
                                                                    const std::optional<std::string> &);
extern template std::vector<NginxDocs::Variable> NginxDocs::ranked(std::vector<Variable>,
                                                                   const std::optional<std::string> &);

} // namespace tamb
