/*
 * Resolves the name under a hit to what the document itself says about it. ownName picks the
 * resolver: a value under a job's `needs` and the `needs` context both go to resolveJob, the other
 * contexts each to their own. The resolvers reach nodes by key path through the tree helpers,
 * compare keys in UTF-16 and convert what they find to UTF-8. They keep no state between calls,
 * but `root` must come from a parse of the `text` passed with it, as node offsets index into that
 * text.
 */
#include "language/GitHubActionsOwnName.h"

#include "language/GitHubActionsTree.h"

#include "foundation/Utf8.h"

#include <algorithm>
#include <cstring>

namespace tamb::GitHubActions {

namespace {

// Passes a missing node or an empty value through as none, so lookups can be chained without tests
// between them. The text comes from the first scalar at or below the node: for `[self-hosted,
// linux]` it is `self-hosted`.
std::optional<std::string> valueTextOf(const std::optional<TSNode> &node, std::u16string_view text)
{
    if (!node) return std::nullopt;
    const std::optional<std::u16string> value = valueText(*node, text);
    if (!value) return std::nullopt;
    return utf8FromUtf16(*value);
}

std::optional<std::string> entryText(std::u16string_view key, const std::optional<TSNode> &mapping,
                                     std::u16string_view text)
{
    if (!mapping) return std::nullopt;
    return valueTextOf(mappingValue(key, *mapping, text), text);
}

// The value text of `name` in the mapping under `node`'s `env` key.
std::optional<std::string> envValue(std::optional<TSNode> node, std::u16string_view name, std::u16string_view text)
{
    const std::optional<TSNode> mapping = node ? mappingNode(*node) : std::nullopt;
    if (!mapping) return std::nullopt;
    const std::optional<TSNode> env = mappingValue(u"env", *mapping, text);
    return entryText(name, env ? mappingNode(*env) : std::nullopt, text);
}

} // namespace

std::optional<OwnName> resolveJob(std::string_view id, TSNode root, std::u16string_view text)
{
    // The path holds views, and the converted id is a temporary that lives only to the end of this
    // statement. Keeping the path in a variable for later use would leave its second element
    // dangling.
    const std::optional<TSNode> value = valueNode(root, {u"jobs", utf16FromUtf8(id)}, text);
    const std::optional<TSNode> job = value ? mappingNode(*value) : std::nullopt;
    if (!job) return std::nullopt;
    JobName result{std::string(id), entryText(u"name", job, text), entryText(u"runs-on", job, text), {}};
    if (const std::optional<TSNode> outputs = mappingValue(u"outputs", *job, text))
        if (const std::optional<TSNode> mapping = mappingNode(*outputs))
            for (const MappingEntry &entry : mappingEntries(*mapping, text)) result.outputs.push_back(utf8FromUtf16(entry.key));
    return result;
}

std::optional<OwnName> resolveStep(std::string_view id, const std::optional<std::string> &job, TSNode root,
                                   std::u16string_view text)
{
    const std::optional<std::u16string> jobId = job ? std::optional(utf16FromUtf8(*job)) : std::nullopt;
    for (TSNode step : stepMappings(jobId, root, text)) {
        const std::vector<MappingEntry> entries = mappingEntries(step, text);
        const auto idEntry = std::find_if(entries.begin(), entries.end(),
                                          [](const MappingEntry &entry) { return entry.key == u"id"; });
        // An `id` without text gives none, which compares unequal to every string. Of several
        // steps with the same id, the first in document order is answered.
        if (idEntry == entries.end() || valueTextOf(idEntry->value, text) != id) continue;
        StepName result{std::string(id), entryText(u"name", step, text), entryText(u"uses", step, text), std::nullopt};
        if (const std::optional<TSNode> run = mappingValue(u"run", step, text))
            if (const auto lines = valueLines(*run, text))
                for (const std::u16string &line : *lines)
                    if (!line.empty()) {
                        // For a block script of `|`, a blank line and `make all`, valueLines drops
                        // the indicator and gives an empty line and `make all`; the second is
                        // taken. When no line has text, `run` stays none.
                        result.run = utf8FromUtf16(line);
                        break;
                    }
        return result;
    }
    return std::nullopt;
}

std::optional<OwnName> resolveInput(std::string_view name, TSNode root, std::u16string_view text)
{
    struct Place {
        const char *declaredIn;
        std::vector<std::u16string_view> path;
    };
    // The order decides when a name is declared in more than one place: `workflow_dispatch` is
    // tried before `workflow_call`, and the search ends at the first match.
    const Place places[] = {{"workflow_dispatch", {u"on", u"workflow_dispatch", u"inputs"}},
                            {"workflow_call", {u"on", u"workflow_call", u"inputs"}},
                            {"action", {u"inputs"}}};
    for (const Place &place : places) {
        const std::optional<TSNode> inputs = valueNode(root, place.path, text);
        if (!inputs) continue;
        for (LocalAction::Input &input : parseInputs(inputs, text))
            if (input.name == name) return InputName{place.declaredIn, std::move(input)};
    }
    return std::nullopt;
}

std::optional<OwnName> resolveMatrix(std::string_view key, std::string_view job, TSNode root, std::u16string_view text)
{
    const std::optional<TSNode> value = valueNode(root, {u"jobs", utf16FromUtf8(job), u"strategy", u"matrix"}, text);
    const std::optional<TSNode> matrix = value ? mappingNode(*value) : std::nullopt;
    if (!matrix) return std::nullopt;
    const std::u16string key16 = utf16FromUtf8(key);
    std::vector<std::string> values;
    // Shared by both passes below, so an `include` value that repeats a direct one adds nothing to
    // the list.
    const auto append = [&](std::string item) {
        if (!item.empty() && std::find(values.begin(), values.end(), item) == values.end()) values.push_back(std::move(item));
    };
    if (const std::optional<TSNode> direct = mappingValue(key16, *matrix, text)) {
        std::vector<TSNode> items = sequenceItems(*direct);
        // A lone scalar is treated as a list of one. An empty list also lands here, but it holds
        // no scalar, so valueLines gives none and the item is skipped.
        if (items.empty()) items.push_back(*direct);
        for (TSNode item : items) {
            const auto lines = valueLines(item, text);
            if (!lines) continue;
            std::u16string joined;
            for (std::size_t index = 0; index < lines->size(); ++index) joined += (index ? u" " : u"") + (*lines)[index];
            append(utf8FromUtf16(joined));
        }
    }
    // Must be taken between the two passes. With `os: [linux, mac]` and `include` rows for `mac`
    // and `win`, the values become linux, mac, win and this is 2, which marks the last one as
    // coming from `include`.
    const int direct = static_cast<int>(values.size());
    if (const std::optional<TSNode> include = mappingValue(u"include", *matrix, text)) {
        for (TSNode item : sequenceItems(*include)) {
            const std::optional<TSNode> row = mappingNode(item);
            if (!row) continue;
            for (const MappingEntry &entry : mappingEntries(*row, text)) {
                if (entry.key != key16) continue;
                if (std::optional<std::string> value = valueTextOf(entry.value, text)) append(std::move(*value));
                break;
            }
        }
    }
    if (values.empty()) return std::nullopt;
    return MatrixName{std::string(key), std::string(job), std::move(values), direct};
}

std::optional<OwnName> resolveEnv(std::string_view name, std::ptrdiff_t position, TSNode root, std::u16string_view text)
{
    const std::u16string name16 = utf16FromUtf8(name);
    std::vector<EnvSetting> settings;
    if (std::optional<std::string> value = envValue(root, name16, text)) settings.push_back({"workflow", std::move(*value)});
    if (const std::optional<std::string> job = enclosingJob(position, root, text)) {
        const std::optional<TSNode> jobNode = valueNode(root, {u"jobs", utf16FromUtf8(*job)}, text);
        if (std::optional<std::string> value = envValue(jobNode, name16, text))
            settings.push_back({"job `" + *job + "`", std::move(*value)});
    }
    const std::vector<Ancestor> chain = ancestors(position, root);
    // Searches from the deepest node upwards for the nearest `steps` pair, then back down for the
    // first block sequence item beneath it, which is the step around the position. Testing before
    // the decrement lets the unsigned index visit 0 and stop without wrapping.
    for (std::size_t index = chain.size(); index-- > 0;) {
        const TSNode node = chain[index].node;
        if (!isPairNode(node)) continue;
        const TSNode key = ts_node_child_by_field_name(node, "key", 3);
        if (ts_node_is_null(key)) continue;
        const std::optional<std::u16string> keyText = scalarText(key, text);
        if ((keyText ? std::u16string_view(*keyText) : nodeText(key, text)) != u"steps") continue;
        for (std::size_t inner = index + 1; inner < chain.size(); ++inner) {
            if (std::strcmp(ts_node_type(chain[inner].node), "block_sequence_item") != 0) continue;
            if (std::optional<std::string> value = envValue(chain[inner].node, name16, text))
                settings.push_back({"step", std::move(*value)});
            break;
        }
        break;
    }
    if (settings.empty()) return std::nullopt;
    return EnvName{std::string(name), std::move(settings)};
}

std::optional<OwnName> ownName(const Hit &hit, std::ptrdiff_t position, TSNode root, std::u16string_view text)
{
    // Needed for the clamp further down: with no text its upper bound would be -1, below the lower
    // one, which std::clamp does not allow.
    if (text.empty()) return std::nullopt;
    if (const auto *value = std::get_if<ValueSubject>(&hit.subject)) {
        const KeyPath &path = value->path;
        if (path.empty() || path.front() != "jobs") return std::nullopt;
        // `needs: build` ends the path in `needs`, while an entry of a list ends it in `needs`,
        // `[]`. The size test guards the look at the element before the last.
        const bool needs = path.back() == "needs"
                        || (path.size() >= 2 && path.back() == "[]" && path[path.size() - 2] == "needs");
        if (!needs) return std::nullopt;
        return resolveJob(value->text, root, text);
    }
    const auto *expression = std::get_if<ExpressionSubject>(&hit.subject);
    if (!expression || expression->function || expression->segments.size() != 2) return std::nullopt;
    position = std::clamp<std::ptrdiff_t>(position, 0, std::ptrdiff_t(text.size()) - 1);
    const std::string &context = expression->segments[0];
    const std::string &name = expression->segments[1];
    if (context == "matrix") {
        const std::optional<std::string> job = enclosingJob(position, root, text);
        if (!job) return std::nullopt;
        return resolveMatrix(name, *job, root, text);
    }
    if (context == "needs") return resolveJob(name, root, text);
    // A missing job is passed on here, not answered with none as for `matrix`: stepMappings then
    // reads `runs.steps`, where a composite action keeps its steps.
    if (context == "steps") return resolveStep(name, enclosingJob(position, root, text), root, text);
    if (context == "inputs") return resolveInput(name, root, text);
    if (context == "env") return resolveEnv(name, position, root, text);
    return std::nullopt;
}

} // namespace tamb::GitHubActions
