/*
 * Turns what lies under the pointer into the Markdown of a hover. The entry point picks a builder
 * by the kind of subject: keys are answered from the catalog, "uses" references from their own
 * text and a local definition, and inputs from the called action. Values and expressions are
 * looked up in the catalog first; what it leaves unanswered is tried as a name the document
 * defines, which needs the syntax tree. The builders share no state, and an empty optional passes
 * up through them as "nothing to show".
 */
#include "language/GitHubActionsHover.h"

#include "language/GitHubActionsDocs.h"

#include "foundation/Graphemes.h"
#include "foundation/JoinedText.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>

namespace tamb::GitHubActions {

namespace {

// Plain range tests give false for the bytes of a multi-byte UTF-8 character, whether char is
// signed or not.
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length test must come first: with a suffix longer than the text the subtraction would wrap
// around and substr would throw. Case counts, so ".YML" does not end in ".yml".
bool hasSuffix(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The last resort of hover for values and expressions. It asks with the location of the hit's
// range, not with the pointer's position, so the answer is the same anywhere within one scalar or
// segment.
std::optional<std::string> ownNameFallback(const Hit &hit, const std::optional<HoverTree> &tree)
{
    if (!tree) return std::nullopt;
    const std::optional<OwnName> name = ownName(hit, hit.range.location, tree->root, tree->text);
    if (!name) return std::nullopt;
    return ownNameHover(*name);
}

// The heading keeps the image text whole, while the link drops the tag: "nginx:1.25" is headed as
// written and links to the page "_/nginx".
std::string dockerHover(std::string_view image)
{
    const std::string heading = "**Docker image** `" + std::string(image) + "`";
    std::string_view name = image;
    // The first non-empty piece before a ":" tag.
    std::size_t start = 0;
    while (start < image.size() && image[start] == ':') ++start;
    if (start < image.size()) {
        const std::size_t colon = image.find(':', start);
        name = image.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    }
    // A dot in the first piece marks a registry host, as in "a.b/app". Such an image gets the
    // heading alone, since the page built below belongs to the default registry.
    const std::string_view firstPiece = name.substr(0, name.find('/'));
    if (firstPiece.find('.') != std::string_view::npos) return heading;
    // An image with a namespace has its page under "r/", one without under "_/": "me/app" gives
    // "r/me/app".
    const std::string path = (name.find('/') != std::string_view::npos ? "r/" : "_/") + std::string(name);
    const std::string page = std::string(dockerRegistryHost) + "/" + path;
    return heading + "\n\n[" + page + "](https://" + page + ")";
}

} // namespace

// Empty lines or an absent note add no paragraph, so a title alone comes back unchanged.
std::string hoverSections(std::string_view title, const std::vector<std::string> &lines,
                          const std::optional<std::string> &note)
{
    std::string result(title);
    if (!lines.empty()) result += "\n\n" + joined(lines, "  \n");
    if (note) result += "\n\n" + *note;
    return result;
}

// Splits into words and joins them again, which also drops white space at both ends: "  a \n b "
// becomes "a b". The result is always one line, as the callers need for text placed between
// backquotes or in a list of lines.
std::string shorten(std::string_view text, int limit)
{
    std::vector<std::string> words;
    std::u16string current;
    for (char16_t unit : utf16FromUtf8(text)) {
        if (isWhiteSpace(unit, WhiteSpace::Unicode)) {
            if (!current.empty()) words.push_back(utf8FromUtf16(current));
            current.clear();
        } else {
            current += unit;
        }
    }
    if (!current.empty()) words.push_back(utf8FromUtf16(current));
    std::string collapsed = joined(words, " ");
    // Length is counted in graphemes, so the cut never splits a character made of several code
    // points. With limit 80, a text of 81 becomes its first 79 and the ellipsis, 80 in all.
    if (graphemeCount(collapsed) <= limit) return collapsed;
    return leadingGraphemes(collapsed, limit - 1) + "\u2026";
}

// A top-level key is its own whole path, so only deeper keys show the catalog's second string
// after the name.
std::optional<std::string> keyHover(const KeyPath &path, Kind kind, const GitHubActionsDocs &docs)
{
    if (path.empty()) return std::nullopt;
    const std::optional<std::pair<std::string, std::string>> doc = docs.keyDoc(path, kind);
    if (!doc) return std::nullopt;
    if (path.size() == 1) return "**" + path.front() + "**\n\n" + doc->first;
    return "**" + path.back() + "** \u2014 `" + doc->second + "`\n\n" + doc->first;
}

// The caller supplies the heading, because the same body serves an input of a called action and
// one the document declares itself. Absent facts leave no gap: a required input with type "string"
// and no default reads "Type `string` · Required".
std::string inputHover(const LocalAction::Input &input, std::string_view heading)
{
    std::vector<std::string> sections{std::string(heading)};
    if (input.description) sections.push_back(*input.description);
    std::vector<std::string> facts;
    if (input.type) facts.push_back("Type `" + *input.type + "`");
    if (input.required) facts.emplace_back("Required");
    if (input.defaultValue) facts.push_back("Default `" + *input.defaultValue + "`");
    if (!facts.empty()) sections.push_back(joined(facts, " \u00b7 "));
    return joined(sections, "\n\n");
}

// Tries the alternatives of OwnName one by one and takes EnvName for the remainder. A new
// alternative needs its own branch above that point, or std::get throws.
std::string ownNameHover(const OwnName &name)
{
    if (const auto *matrix = std::get_if<MatrixName>(&name)) {
        std::vector<std::string> values;
        for (const std::string &value : matrix->values) values.push_back("`" + shorten(value) + "`");
        std::optional<std::string> note;
        // "direct" is compared with the number of values: with three values, 0 gives the first
        // note, 1 or 2 the second, and 3 none.
        if (matrix->direct == 0) note = "From `include` entries.";
        else if (matrix->direct < static_cast<int>(matrix->values.size())) note = "Some come from `include` entries.";
        return hoverSections("**matrix." + matrix->key + "** \u2014 `jobs." + matrix->job + ".strategy.matrix`",
                             {joined(values, " \u00b7 ")}, note);
    }
    if (const auto *job = std::get_if<JobName>(&name)) {
        std::vector<std::string> lines;
        if (job->name) lines.push_back("**Name:** " + shorten(*job->name));
        if (job->runsOn) lines.push_back("**Runs on:** `" + shorten(*job->runsOn) + "`");
        if (!job->outputs.empty()) {
            std::vector<std::string> outputs;
            for (const std::string &output : job->outputs) outputs.push_back("`" + output + "`");
            lines.push_back("**Outputs:** " + joined(outputs, ", "));
        }
        return hoverSections("**" + job->id + "** \u2014 job `jobs." + job->id + "`", lines, std::nullopt);
    }
    if (const auto *step = std::get_if<StepName>(&name)) {
        std::vector<std::string> lines;
        if (step->name) lines.push_back("**Name:** " + shorten(*step->name));
        if (step->uses) lines.push_back("**Uses:** `" + shorten(*step->uses) + "`");
        if (step->run) lines.push_back("**Runs:** `" + shorten(*step->run) + "`");
        return hoverSections("**" + step->id + "** \u2014 step", lines, std::nullopt);
    }
    if (const auto *input = std::get_if<InputName>(&name))
        return inputHover(input->input, "**inputs." + input->input.name + "** \u2014 `" + input->declaredIn + "` input");
    // The note on precedence appears only from two settings up, where there is something to choose
    // between.
    const auto &env = std::get<EnvName>(name);
    std::vector<std::string> lines;
    for (const EnvSetting &setting : env.settings)
        lines.push_back("**Set on the " + setting.level + ":** `" + shorten(setting.value) + "`");
    return hoverSections("**env." + env.name + "**", lines,
                         env.settings.size() >= 2 ? std::optional<std::string>("The innermost wins.") : std::nullopt);
}

// Tells three forms apart by prefix: a Docker image, a path in the repository, and otherwise a
// remote reference. The prefixes are tested first so that only the remaining text reaches
// RemoteAction::parse. "local" matters for the "./" form alone.
std::optional<std::string> usesHover(std::string_view uses, const std::optional<LocalAction> &local)
{
    if (uses.starts_with("docker://")) return dockerHover(uses.substr(9));
    if (uses.starts_with("./")) {
        const bool workflow = hasSuffix(uses, ".yml") || hasSuffix(uses, ".yaml");
        // Without a definition the hover still names the reference; the file suffix alone decides
        // between workflow and action.
        if (!local) return std::string(workflow ? "**Reusable workflow** `" : "**Local action** `") + std::string(uses) + "`";
        // A definition without a name is titled with the reference itself.
        std::vector<std::string> sections{"**" + local->name.value_or(std::string(uses)) + "** \u2014 `" + std::string(uses) + "`"};
        if (local->description) sections.push_back(*local->description);
        if (local->runsUsing) sections.push_back("Runs as `" + *local->runsUsing + "`.");
        if (workflow) sections.emplace_back("A reusable workflow.");
        if (!local->inputs.empty()) {
            std::vector<std::string> lines;
            for (const LocalAction::Input &input : local->inputs) {
                std::string line = "- `" + input.name + "`";
                if (input.description) line += " \u2014 " + *input.description;
                if (input.required) line += " (required)";
                lines.push_back(std::move(line));
            }
            sections.push_back("**Inputs**\n" + joined(lines, "\n"));
        }
        return joined(sections, "\n\n");
    }
    const std::optional<GitHubActionsDocs::RemoteAction> reference = GitHubActionsDocs::RemoteAction::parse(uses);
    if (!reference) return std::nullopt;
    std::string pin = "no version pinned";
    if (reference->ref) {
        const std::string &ref = *reference->ref;
        // Only a full hash of 40 hex digits counts as a commit and is cut to 7. A shorter one such
        // as "a1b2c3d" could as well be a tag or branch, so it is shown as written.
        if (ref.size() == 40 && std::all_of(ref.begin(), ref.end(), isHexDigit)) pin = "at commit `" + ref.substr(0, 7) + "`";
        else pin = "at `" + ref + "`";
    }
    std::string name = reference->owner + "/" + reference->repo;
    if (!reference->path.empty()) name += "/" + reference->path;
    const char *kindWord = reference->path.find(".github/workflows/") != std::string::npos ? "reusable workflow" : "action";
    return "**" + name + "** \u2014 " + kindWord + " " + pin + "\n\n[" + std::string(GitHubActionsDocs::codeHost) + "/"
         + name + "](" + reference->webPage() + ")";
}

// Each subject returns from its own branch, and InputSubject is what remains at the end. A further
// alternative in Subject must be handled before that std::get, which would throw for it.
std::optional<std::string> hover(const Hit &hit, Kind kind, const std::optional<HoverTree> &tree,
                                 const LocalActionLookup &lookup, const GitHubActionsDocs &docs)
{
    // Calling an empty std::function throws, so a caller without a lookup simply gets no local
    // definition.
    const auto lookUp = [&](std::string_view uses) { return lookup ? lookup(uses) : std::nullopt; };
    if (const auto *key = std::get_if<KeySubject>(&hit.subject)) return keyHover(key->path, kind, docs);
    if (const auto *value = std::get_if<ValueSubject>(&hit.subject)) {
        for (const GitHubActionsDocs::Candidate &candidate : docs.valueCandidates(value->path, kind)) {
            // The first candidate of that name decides. If it has no description, the search stops
            // and the document's own names are tried.
            if (candidate.name != value->text) continue;
            if (candidate.description) return "**" + value->text + "**\n\n" + *candidate.description;
            break;
        }
        return ownNameFallback(hit, tree);
    }
    if (const auto *expression = std::get_if<ExpressionSubject>(&hit.subject)) {
        if (const auto doc = docs.expressionDoc(expression->segments, expression->function))
            return "**" + doc->first + "**\n\n" + doc->second;
        return ownNameFallback(hit, tree);
    }
    if (const auto *uses = std::get_if<UsesSubject>(&hit.subject)) return usesHover(uses->text, lookUp(uses->text));
    const auto &input = std::get<InputSubject>(hit.subject);
    // An input the local definition does not declare is not an error here: control goes on to the
    // steps below.
    if (const std::optional<LocalAction> local = lookUp(input.uses)) {
        for (const LocalAction::Input &declared : local->inputs)
            if (declared.name == input.name)
                return inputHover(declared, "**" + input.name + "** \u2014 input of `" + input.uses + "`");
    }
    // A remote action's metadata is not fetched; the hover links to the file instead. A path "sub"
    // gives "sub/action.yml", an empty path "action.yml".
    if (const auto reference = GitHubActionsDocs::RemoteAction::parse(input.uses)) {
        const std::string file = reference->path.empty() ? "action.yml" : reference->path + "/action.yml";
        return "**" + input.name + "** \u2014 input of `" + reference->owner + "/" + reference->repo
             + "`\n\nIts inputs are declared in [" + file + "](" + reference->metadataPage() + ").";
    }
    // With neither a declaration nor a remote reference, the input is treated like any other key
    // of the document.
    return keyHover(input.path, kind, docs);
}

} // namespace tamb::GitHubActions
