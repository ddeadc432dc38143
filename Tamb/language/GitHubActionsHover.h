#pragma once

#include "language/GitHubActions.h"
#include "language/GitHubActionsHit.h"
#include "language/GitHubActionsLocalAction.h"
#include "language/GitHubActionsOwnName.h"

#include <tree_sitter/api.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {
struct GitHubActionsDocs;
}

namespace tamb::GitHubActions {

// The document's syntax tree and the exact text it was parsed from.
struct HoverTree {
    TSNode root;
    std::u16string_view text;
};

// The Markdown a hover shows for what lies under the pointer in a workflow
// or action file; none when nothing is known about it. Text from the
// document and the catalog goes in verbatim. The tree serves only names the
// file defines itself (a matrix key, a job, a step, an input, a variable).
std::optional<std::string> hover(const Hit &hit, Kind kind, const std::optional<HoverTree> &tree,
                                 const LocalActionLookup &lookup, const GitHubActionsDocs &docs);

std::optional<std::string> keyHover(const KeyPath &path, Kind kind, const GitHubActionsDocs &docs);
std::optional<std::string> usesHover(std::string_view uses, const std::optional<LocalAction> &local);
std::string inputHover(const LocalAction::Input &input, std::string_view heading);
std::string ownNameHover(const OwnName &name);
// The title, then the lines as Markdown hard breaks, then the note, as
// paragraphs.
std::string hoverSections(std::string_view title, const std::vector<std::string> &lines,
                          const std::optional<std::string> &note);
// White space runs collapsed to single blanks; over `limit` characters,
// cut to limit - 1 and an ellipsis.
std::string shorten(std::string_view text, int limit = 80);

// The host of the public Docker image registry's web site.
inline constexpr std::string_view dockerRegistryHost = "hub.docker.com";

} // namespace tamb::GitHubActions
