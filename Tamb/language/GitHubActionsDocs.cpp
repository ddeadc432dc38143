/*
 * Decodes a JSON catalog of definitions and answers questions about keys, values and expressions
 * from it. Decoding is all or nothing, and shared() does it once for the built-in resource. Key
 * and value queries go through resolve, which walks a path from the root definition one segment at
 * a time and widens each step with expand to cover the alternatives; candidatesAt then visits the
 * definitions at the end of the path. Expression queries skip the definitions and search the
 * context, function and property maps. RemoteAction stands apart: it splits a `uses` text and
 * builds web addresses from the parts.
 */
#include "language/GitHubActionsDocs.h"

#include "foundation/AsciiCase.h"
#include "foundation/JSONValue.h"
#include "foundation/JoinedText.h"
#include "foundation/LineUtilities.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <set>
#include <span>

namespace tamb {

namespace {

// Decoding reports a malformed file by leaving `ok` false; the first fault
// decides and the rest of the file no longer matters.
struct DocsDecoder {
    // Needed because an empty result of optionalString can mean either absent or wrong. Whoever
    // calls it must check this flag afterwards; the other members report their own faults by
    // returning nothing. It is never set back to true.
    bool ok = true;

    // An optional string member: absent or null is not given, any other
    // non-string fails the file.
    std::optional<std::string> optionalString(const JSONValue &object, std::string_view key)
    {
        const JSONValue *member = object.find(key);
        if (!member || member->isNull()) return std::nullopt;
        if (!member->isString()) {
            ok = false;
            return std::nullopt;
        }
        return member->asString();
    }

    std::optional<GitHubActionsDocs::Property> property(const JSONValue &value)
    {
        if (!value.isObject()) return std::nullopt;
        GitHubActionsDocs::Property property;
        property.type = optionalString(value, "type");
        property.description = optionalString(value, "description");
        if (!ok) return std::nullopt;
        return property;
    }

    std::optional<GitHubActionsDocs::Definition> definition(const JSONValue &value)
    {
        if (!value.isObject()) return std::nullopt;
        GitHubActionsDocs::Definition definition;
        definition.description = optionalString(value, "description");
        definition.looseValueType = optionalString(value, "looseValueType");
        definition.looseKeyType = optionalString(value, "looseKeyType");
        definition.itemType = optionalString(value, "itemType");
        definition.constant = optionalString(value, "constant");
        // A null member counts as absent, but one of any other type than an object fails the whole
        // file.
        if (const JSONValue *properties = value.find("properties"); properties && !properties->isNull()) {
            const JSONValue::Object *members = properties->asObject();
            if (!members) return std::nullopt;
            for (const auto &[key, member] : *members) {
                // The local variable hides the method of the same name, hence the explicit
                // `this->`.
                std::optional<GitHubActionsDocs::Property> property = this->property(member);
                if (!property) return std::nullopt;
                definition.properties.emplace(key, std::move(*property));
            }
        }
        if (const JSONValue *oneOf = value.find("oneOf"); oneOf && !oneOf->isNull()) {
            const JSONValue::Array *items = oneOf->asArray();
            if (!items) return std::nullopt;
            for (const JSONValue &item : *items) {
                std::optional<std::string> name = item.asString();
                if (!name) return std::nullopt;
                // The names are stored without checking that they are defined; lookups have to
                // cope with one that is not.
                definition.oneOf.push_back(std::move(*name));
            }
        }
        if (!ok) return std::nullopt;
        return definition;
    }

    std::optional<GitHubActionsDocs::Definitions> definitions(const JSONValue *value)
    {
        // A missing section and one that is not an object both end up as a null pointer, which
        // makes the section mandatory. `strings` below works the same way.
        const JSONValue::Object *members = value ? value->asObject() : nullptr;
        if (!members) return std::nullopt;
        GitHubActionsDocs::Definitions result;
        for (const auto &[name, member] : *members) {
            std::optional<GitHubActionsDocs::Definition> definition = this->definition(member);
            if (!definition) return std::nullopt;
            result.emplace(name, std::move(*definition));
        }
        return result;
    }

    std::optional<std::map<std::string, std::string, std::less<>>> strings(const JSONValue *value)
    {
        const JSONValue::Object *members = value ? value->asObject() : nullptr;
        if (!members) return std::nullopt;
        std::map<std::string, std::string, std::less<>> result;
        for (const auto &[key, member] : *members) {
            std::optional<std::string> text = member.asString();
            if (!text) return std::nullopt;
            result.emplace(key, std::move(*text));
        }
        return result;
    }
};

const GitHubActionsDocs::Definition *definitionNamed(const GitHubActionsDocs::Definitions &definitions,
                                                    std::string_view name)
{
    // A null result is normal: a type name may have no definition of its own, and callers skip
    // such names.
    const auto found = definitions.find(name);
    return found == definitions.end() ? nullptr : &found->second;
}

} // namespace

std::optional<GitHubActionsDocs> GitHubActionsDocs::decode(std::string_view json)
{
    Result<JSONValue> parsed = JSONValue::parseStrict(json);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue &file = *parsed;
    DocsDecoder decoder;
    GitHubActionsDocs docs;
    std::optional<Definitions> workflow = decoder.definitions(file.find("workflow"));
    std::optional<Definitions> action = decoder.definitions(file.find("action"));
    auto contexts = decoder.strings(file.find("contexts"));
    auto functions = decoder.strings(file.find("functions"));
    const JSONValue::Object *properties = file.find("properties") ? file.find("properties")->asObject() : nullptr;
    // All five sections must be present and well formed. The flag is tested along with the
    // results, before anything is moved into `docs`.
    if (!decoder.ok || !workflow || !action || !contexts || !functions || !properties) return std::nullopt;
    for (const auto &[context, paths] : *properties) {
        auto decodedPaths = decoder.strings(&paths);
        if (!decodedPaths) return std::nullopt;
        docs.properties.emplace(context, std::move(*decodedPaths));
    }
    // resolve starts from these root names, so a catalog without them could not answer any path.
    if (!workflow->contains(rootName(GitHubActions::Kind::Workflow))) return std::nullopt;
    if (!action->contains(rootName(GitHubActions::Kind::Action))) return std::nullopt;
    docs.workflow = std::move(*workflow);
    docs.action = std::move(*action);
    docs.contexts = std::move(*contexts);
    // Names that lowercase alike keep the first one met.
    for (auto &[name, description] : *functions)
        docs.functions.try_emplace(asciiLowercased(name), Function{name, std::move(description)});
    return docs;
}

const GitHubActionsDocs *GitHubActionsDocs::shared()
{
    // Decoded on the first call and kept for the rest of the program, so the returned pointer
    // stays valid. A failed decode is kept as well: later calls return null without trying again.
    static const std::optional<GitHubActionsDocs> docs = decode(builtInResource());
    return docs ? &*docs : nullptr;
}

std::string_view GitHubActionsDocs::rootName(GitHubActions::Kind kind)
{
    return kind == GitHubActions::Kind::Workflow ? "workflow-root-strict" : "action-root-strict";
}

const GitHubActionsDocs::Definitions &GitHubActionsDocs::definitionsFor(GitHubActions::Kind kind) const
{
    return kind == GitHubActions::Kind::Workflow ? workflow : action;
}

std::vector<std::string> GitHubActionsDocs::expand(const std::vector<std::string> &names,
                                                   const Definitions &definitions)
{
    // Breadth first: the given names come out before their alternatives, and those before the
    // alternatives of alternatives. If a offers b and c, and b offers d, the result is a, b, c, d.
    // Callers that take the first match depend on this order.
    std::vector<std::string> result;
    std::set<std::string, std::less<>> seen;
    std::deque<std::string> queue(names.begin(), names.end());
    while (!queue.empty()) {
        std::string name = std::move(queue.front());
        queue.pop_front();
        // Skipping names already seen drops duplicates and also ends the loop when definitions
        // refer to each other in a circle.
        if (!seen.insert(name).second) continue;
        if (const Definition *definition = definitionNamed(definitions, name))
            queue.insert(queue.end(), definition->oneOf.begin(), definition->oneOf.end());
        // Moved only now, because the lookup above still needs the name. Names without a
        // definition are kept in the result too.
        result.push_back(std::move(name));
    }
    return result;
}

std::optional<std::string> GitHubActionsDocs::firstDescription(const std::vector<std::string> &names,
                                                               const Definitions &definitions)
{
    // A name's own description comes before those of its alternatives, because expand lists it
    // first.
    for (const std::string &name : expand(names, definitions))
        if (const Definition *definition = definitionNamed(definitions, name); definition && definition->description)
            return definition->description;
    return std::nullopt;
}

std::optional<GitHubActionsDocs::Resolution> GitHubActionsDocs::resolve(const std::vector<std::string> &path,
                                                                        GitHubActions::Kind kind) const
{
    const Definitions &definitions = definitionsFor(kind);
    // `current` holds the type names reached so far. An empty path leaves it at the root name with
    // an empty label, which is how the top-level keys are found.
    std::vector<std::string> current{std::string(rootName(kind))};
    std::vector<std::string> labels;
    Resolution result;
    for (std::size_t index = 0; index < path.size(); ++index) {
        const std::string &segment = path[index];
        const std::vector<std::string> expanded = expand(current, definitions);
        std::vector<std::string> next;
        bool freeKey = false;
        // Both fields describe the last segment only, so whatever an earlier segment set is
        // cleared on each turn.
        result.description.reset();
        result.loose = false;
        if (segment == "[]") {
            // A list step gathers the item types of all alternatives, unlike a key step, which
            // settles on the first alternative that knows the key.
            for (const std::string &name : expanded)
                if (const Definition *definition = definitionNamed(definitions, name); definition && definition->itemType)
                    next.push_back(*definition->itemType);
            // The marker joins the label before it instead of becoming a component of its own, so
            // "steps" followed by "[]" reads "steps[*]" and not "steps.[*]".
            if (labels.empty()) labels.emplace_back("[*]");
            else labels.back() += "[*]";
        } else {
            if (expanded.empty()) return std::nullopt;
            // Exact properties are searched in all alternatives before any free key is considered,
            // so a known key wins even if an earlier alternative would accept arbitrary names.
            const Property *property = nullptr;
            for (const std::string &name : expanded) {
                const Definition *definition = definitionNamed(definitions, name);
                if (!definition) continue;
                if (const auto found = definition->properties.find(segment); found != definition->properties.end()) {
                    property = &found->second;
                    break;
                }
            }
            if (property) {
                if (property->type) next.push_back(*property->type);
                labels.push_back(segment);
                result.description = property->description;
            } else {
                // No alternative names the key, so the first one that accepts free keys supplies
                // the value's type.
                const Definition *loose = nullptr;
                for (const std::string &name : expanded) {
                    const Definition *definition = definitionNamed(definitions, name);
                    if (definition && definition->looseValueType) {
                        loose = definition;
                        break;
                    }
                }
                if (!loose) return std::nullopt;
                next.push_back(*loose->looseValueType);
                labels.emplace_back(loose->looseKeyType == "job-id" ? "<job_id>" : "<name>");
                result.loose = true;
                freeKey = true;
            }
        }
        // A step that leads to no type is a dead end only if more segments follow. As the last one
        // it still resolves, with no definitions, so that a key without a type keeps its
        // description.
        if (!freeKey && next.empty() && index + 1 < path.size()) return std::nullopt;
        current = std::move(next);
    }
    result.definitions = std::move(current);
    result.label = joined(labels, ".");
    return result;
}

std::optional<std::pair<std::string, std::string>> GitHubActionsDocs::keyDoc(const std::vector<std::string> &path,
                                                                              GitHubActions::Kind kind) const
{
    const std::optional<Resolution> resolution = resolve(path, kind);
    // A loose result means the last segment is a name the user made up, for which the catalog has
    // no documentation.
    if (!resolution || resolution->loose) return std::nullopt;
    std::optional<std::string> description = resolution->description;
    // The description given at the property is specific to this place, so it goes before the
    // general one of its type.
    if (!description) description = firstDescription(resolution->definitions, definitionsFor(kind));
    if (!description) return std::nullopt;
    return std::pair{std::move(*description), resolution->label};
}

namespace {

// Each definition that the names a path resolved to expand to, in order.
void forEachExpanded(const GitHubActionsDocs::Resolution &resolution, const GitHubActionsDocs::Definitions &definitions,
                     const std::function<void(const GitHubActionsDocs::Definition &)> &visit)
{
    for (const std::string &name : GitHubActionsDocs::expand(resolution.definitions, definitions))
        if (const GitHubActionsDocs::Definition *definition = definitionNamed(definitions, name)) visit(*definition);
}

// What `offer` makes of each definition the path resolves to, expanded;
// `offer` adds a name only where `isNew` says it has not been offered yet.
template <typename Offer>
std::vector<GitHubActionsDocs::Candidate> candidatesAt(const GitHubActionsDocs &docs, const std::vector<std::string> &path,
                                                       GitHubActions::Kind kind, Offer offer)
{
    std::vector<GitHubActionsDocs::Candidate> candidates;
    const std::optional<GitHubActionsDocs::Resolution> resolution = docs.resolve(path, kind);
    if (!resolution) return candidates;
    const GitHubActionsDocs::Definitions &definitions = docs.definitionsFor(kind);
    std::set<std::string, std::less<>> offered;
    // Asking also records the name, so an offer that gets true must add the candidate at once; a
    // second question about the same name returns false.
    const auto isNew = [&](const std::string &name) { return offered.insert(name).second; };
    forEachExpanded(*resolution, definitions, [&](const GitHubActionsDocs::Definition &definition) {
        offer(definition, *resolution, definitions, isNew, candidates);
    });
    return candidates;
}

} // namespace

std::vector<GitHubActionsDocs::Candidate> GitHubActionsDocs::keyCandidates(const std::vector<std::string> &path,
                                                                           GitHubActions::Kind kind) const
{
    std::vector<Candidate> candidates = candidatesAt(
        *this, path, kind,
        [](const Definition &definition, const Resolution &resolution, const Definitions &definitions,
           const auto &isNew, std::vector<Candidate> &offered) {
            for (const auto &[key, property] : definition.properties) {
                // When several alternatives define the same key, the first in expansion order
                // supplies its description.
                if (!isNew(key)) continue;
                std::optional<std::string> description = property.description;
                if (!description && property.type) description = firstDescription({*property.type}, definitions);
                // At the top level the label is empty and the notation is the bare key, such as
                // "on"; below it the key is appended, as in "on.push".
                offered.push_back(
                    {key, std::move(description), resolution.label.empty() ? key : resolution.label + "." + key});
            }
        });
    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &a, const Candidate &b) { return a.name < b.name; });
    return candidates;
}

std::vector<GitHubActionsDocs::Candidate> GitHubActionsDocs::valueCandidates(const std::vector<std::string> &path,
                                                                             GitHubActions::Kind kind) const
{
    return candidatesAt(*this, path, kind,
                        [](const Definition &definition, const Resolution &resolution, const Definitions &,
                           const auto &isNew, std::vector<Candidate> &offered) {
                            // The constant is tested first, so isNew is asked only about a real
                            // value. Unlike keys, values keep the expansion order, and each
                            // carries the label of the path itself.
                            if (definition.constant && isNew(*definition.constant))
                                offered.push_back({*definition.constant, definition.description, resolution.label});
                        });
}

std::optional<std::pair<std::string, std::string>>
GitHubActionsDocs::expressionDoc(const std::vector<std::string> &segments, bool isFunction) const
{
    if (segments.empty()) return std::nullopt;
    if (isFunction) {
        // Functions are found in any letter case, so "tojson" reaches an entry named "toJSON", and
        // the title shows the catalog's spelling. The context lookup below compares names exactly.
        const auto found = functions.find(asciiLowercased(segments.front()));
        if (found == functions.end()) return std::nullopt;
        const Function &function = found->second;
        // A description that does not open with a signature in backquotes gets a plain one built
        // from the name, so the text starts with a signature either way.
        std::string body = function.description.starts_with('`')
            ? function.description
            : "`" + function.name + "()`\n\n" + function.description;
        return std::pair{function.name + "()", std::move(body)};
    }
    const auto context = contexts.find(segments.front());
    if (context == contexts.end()) return std::nullopt;
    if (segments.size() == 1) return std::pair{segments.front() + " context", context->second};
    const auto paths = properties.find(segments.front());
    if (paths == properties.end()) return std::nullopt;
    const std::vector<std::string> rest(segments.begin() + 1, segments.end());
    // Candidates run from the literal path to more general ones. For steps.build.outcome,
    // "build.outcome" is tried first and then "outcome", which skips the user's id.
    std::vector<std::string> tried{joined(rest, ".")};
    if (rest.size() >= 2) tried.push_back(joined(std::span(rest).subspan(1), "."));
    // Here the user's name sits in the middle: job.services.redis.ports is also tried as
    // "services.<service_id>.ports".
    if (rest.size() > 2 && rest.front() == "services") tried.push_back("services.<service_id>." + joined(std::span(rest).subspan(2), "."));
    for (const std::string &candidate : tried)
        if (const auto found = paths->second.find(candidate); found != paths->second.end())
            return std::pair{joined(segments, "."), found->second};
    return std::nullopt;
}

std::optional<GitHubActionsDocs::RemoteAction> GitHubActionsDocs::RemoteAction::parse(std::string_view uses)
{
    // A path within the repository and a container image do not name a repository, so they are not
    // remote actions.
    if (uses.empty() || uses.starts_with("./") || uses.starts_with("docker://")) return std::nullopt;
    std::vector<std::string_view> pieces;
    // Splits at the first "@" and drops empty sides. "owner/repo/sub/dir@v4" gives the location
    // "owner/repo/sub/dir" and the ref "v4"; a trailing "@" leaves the ref unset.
    const std::size_t at = uses.find('@');
    if (at == std::string_view::npos) {
        pieces.push_back(uses);
    } else {
        if (at > 0) pieces.push_back(uses.substr(0, at));
        if (at + 1 < uses.size()) pieces.push_back(uses.substr(at + 1));
    }
    if (pieces.empty()) return std::nullopt;
    // With the location empty, the ref takes its place and names no repository.
    const std::vector<std::string_view> location = nonEmptyParts(pieces.front(), '/');
    // Owner and repository are both required. What follows them is the folder within the
    // repository, "sub/dir" in the example, or empty when the action sits at its root.
    if (location.size() < 2) return std::nullopt;
    RemoteAction reference;
    reference.owner = location[0];
    reference.repo = location[1];
    reference.path = joined(std::span(location).subspan(2), "/");
    if (pieces.size() > 1) reference.ref = std::string(pieces[1]);
    return reference;
}

std::string GitHubActionsDocs::RemoteAction::repositoryPage() const
{
    return "https://" + std::string(codeHost) + "/" + owner + "/" + repo;
}

std::string GitHubActionsDocs::RemoteAction::webPage() const
{
    // A tree address needs a ref, so without one the repository's front page is used and the path
    // is dropped.
    if (!ref) return repositoryPage();
    std::string page = repositoryPage() + "/tree/" + *ref;
    if (!path.empty()) page += "/" + path;
    return page;
}

std::string GitHubActionsDocs::RemoteAction::metadataPage() const
{
    // Without a ref, HEAD stands for the default branch, so a file address can be built in either
    // case.
    std::string page = repositoryPage() + "/blob/" + ref.value_or("HEAD") + "/";
    // The slash is added only with a path, since an action at the repository root would otherwise
    // get a doubled one.
    if (!path.empty()) page += path + "/";
    return page + "action.yml";
}

} // namespace tamb
