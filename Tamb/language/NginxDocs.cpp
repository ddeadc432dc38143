/*
 * Decodes the catalogue of nginx directives and variables from JSON, indexes it by name and
 * answers hover and completion queries from it. Decoding is all or nothing: entries are read into
 * plain lists, and only when all of them are sound does build group them into the maps and the
 * prefix list. Lookups take the names of the enclosing blocks, outermost first. The outermost
 * decides which family of modules is preferred, and the innermost decides which contexts an entry
 * has to allow. Hover text comes from the catalogue first and from the definitions in the text
 * second.
 */
#include "language/NginxDocs.h"

#include "foundation/JSONValue.h"
#include "foundation/JoinedText.h"
#include "foundation/Utf8.h"

#include <algorithm>
#include <iterator>

namespace tamb {

namespace {

// Reads one entry object; `ok` turns false at the first missing required
// key or mistyped key, which fails the whole file.
struct NginxEntryReader {
    // A reference, so the JSON value has to outlive the reader. readEntries creates one reader per
    // item, which meets this.
    const JSONValue &object;
    // Once false it stays false, since no method sets it back. The readers can therefore run
    // through all keys, with a single check at the end.
    bool ok = true;

    // Gives an empty string on failure, so that reading goes on without a check at each key. The
    // value is not used then, as the entry is discarded.
    std::string required(std::string_view key)
    {
        std::optional<std::string> text = object.string(key);
        if (!text) ok = false;
        return text.value_or(std::string());
    }

    // An absent key and an explicit null both mean no value and are fine. A value of another type
    // is an error and fails the file.
    std::optional<std::string> optional(std::string_view key)
    {
        const JSONValue *member = object.find(key);
        if (!member || member->isNull()) return std::nullopt;
        if (!member->isString()) ok = false;
        return member->asString();
    }

    // The keys every directive and variable has: what it is called, where
    // it comes from and where its page is.
    template <typename Entry>
    void readHead(Entry &entry)
    {
        entry.name = required("name");
        entry.family = required("family");
        entry.module = required("module");
        entry.url = required("url");
    }

    // The key has to be there and hold an array of strings. An empty array is valid; a missing
    // key, a value that is no array or an item that is no string clears ok.
    std::vector<std::string> requiredList(std::string_view key)
    {
        std::vector<std::string> items;
        const JSONValue *member = object.find(key);
        const JSONValue::Array *array = member ? member->asArray() : nullptr;
        if (!array) {
            ok = false;
            return items;
        }
        for (const JSONValue &item : *array) {
            std::optional<std::string> text = item.asString();
            if (!text) {
                ok = false;
                // The items read so far are returned, but with ok false the caller drops the entry
                // they belong to.
                return items;
            }
            items.push_back(std::move(*text));
        }
        return items;
    }
};

// Reads every object of `array` into `entries`: the keys all entries have,
// then the kind's own through `readRest`. False at the first item that is
// not an object or has a key missing or mistyped.
template <typename Entry, typename ReadRest>
bool readEntries(const JSONValue &array, std::vector<Entry> &entries, ReadRest readRest)
{
    // Dereferences asArray without a test, so the caller has to make sure that the value is an
    // array, as decode does before both calls.
    for (const JSONValue &object : *array.asArray()) {
        if (!object.isObject()) return false;
        NginxEntryReader reader{object};
        Entry entry;
        reader.readHead(entry);
        readRest(reader, entry);
        // Checked after the common keys and the kind's own have been read, and before the entry is
        // stored. Entries stored earlier stay in the list, so a caller that gets false has to
        // discard it.
        if (!reader.ok) return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

// The position in familyOrder: http 0, core 1, stream 2, mail 3. An unknown family gets 4 and
// sorts behind all of these. The comparison with a string_view is by content, not by pointer.
std::size_t familyRank(std::string_view family)
{
    for (std::size_t index = 0; index < std::size(NginxDocs::familyOrder); ++index)
        if (family == NginxDocs::familyOrder[index]) return index;
    return std::size(NginxDocs::familyOrder);
}

// Tells whether a block's name is also the name of a module family. "core" is not among them: it
// is a family of entries, not a block that could enclose anything.
bool isTopFamily(std::string_view name)
{
    return std::find(std::begin(NginxDocs::topFamilies), std::end(NginxDocs::topFamilies), name)
           != std::end(NginxDocs::topFamilies);
}

// A Markdown link with the module's name as its text. Site and path are joined without a
// separator, so the site has to end with a slash and the path must not begin with one.
std::string linkBlock(std::string_view module, std::string_view url)
{
    return "[" + std::string(module) + "](" + std::string(NginxDocs::site) + std::string(url) + ")";
}

} // namespace

// Parses and checks the whole resource before anything is built. An error in a single entry gives
// no catalogue at all, so a partly read one cannot reach a caller. Keys that are not asked for are
// ignored.
std::optional<NginxDocs> NginxDocs::decode(std::string_view json)
{
    Result<JSONValue> parsed = JSONValue::parseStrict(json);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *directiveArray = parsed->find("directives");
    const JSONValue *variableArray = parsed->find("variables");
    // Both arrays have to be present, though either may be empty. This check also covers
    // readEntries, which takes for granted that it is given an array.
    if (!directiveArray || !directiveArray->isArray() || !variableArray || !variableArray->isArray())
        return std::nullopt;
    std::vector<Directive> directives;
    const bool directivesRead = readEntries(*directiveArray, directives, [](NginxEntryReader &reader, Directive &entry) {
        entry.syntax = reader.requiredList("syntax");
        entry.contexts = reader.requiredList("contexts");
        entry.defaultValue = reader.optional("default");
        entry.since = reader.optional("since");
        entry.doc = reader.optional("doc");
    });
    if (!directivesRead) return std::nullopt;
    std::vector<Variable> variables;
    const bool variablesRead = readEntries(*variableArray, variables, [](NginxEntryReader &reader, Variable &entry) {
        entry.doc = reader.optional("doc");
        // A missing or null "prefix" leaves the field false, which makes the entry a plain
        // variable. Anything but a boolean, such as the string "true", fails the file.
        if (const JSONValue *prefix = reader.object.find("prefix"); prefix && !prefix->isNull()) {
            if (!prefix->isBool()) reader.ok = false;
            else entry.prefix = *prefix->asBool();
        }
    });
    if (!variablesRead) return std::nullopt;
    return build(std::move(directives), std::move(variables));
}

// Fills the four indexes that the lookups share. They have to agree: directiveNames lists exactly
// the keys of directives, and a variable is either in the variables map or in prefixes, never in
// both by one entry. Code that fills a catalogue another way has to keep to this.
NginxDocs NginxDocs::build(std::vector<Directive> directives, std::vector<Variable> variables)
{
    NginxDocs docs;
    for (Directive &entry : directives) {
        // The group is looked up by name before the entry is moved from, as the name would be
        // unspecified afterwards. Entries of one name keep the order of the input, which later
        // settles ties within a family.
        std::vector<Directive> &group = docs.directives[entry.name];
        group.push_back(std::move(entry));
    }
    // A map iterates in key order, so the list is sorted and holds each name once, even if several
    // modules define a directive of that name.
    for (const auto &[name, group] : docs.directives) docs.directiveNames.push_back(name);
    // A prefix entry must stay out of the map, where an exact lookup would find it as if "$arg_"
    // were a variable of its own.
    for (Variable &entry : variables) {
        if (entry.prefix) docs.prefixes.push_back(std::move(entry));
        else docs.variables[entry.name].push_back(std::move(entry));
    }
    // Puts the longest prefix first, so that a search taking the first match finds the most
    // specific one: between "$arg_" and a longer "$arg_x_", the name "$arg_x_1" gets the latter.
    // Prefixes of equal length keep the order of the input.
    std::stable_sort(docs.prefixes.begin(), docs.prefixes.end(), [](const Variable &a, const Variable &b) {
        return codePointCount(a.name) > codePointCount(b.name);
    });
    return docs;
}

const NginxDocs &NginxDocs::shared()
{
    // A local static is initialised once, even when several threads arrive together. If the
    // resource does not decode, the empty catalogue makes lookups find nothing, and completion
    // still offers the variables defined in the text.
    static const NginxDocs docs = decode(builtInResource()).value_or(NginxDocs());
    return docs;
}

// Takes the entries by value, so the sort works on a copy and the catalogue stays as it is. For
// "server" under "stream", the two stream entries remain, the core module's before the upstream
// module's as in the resource. For "server_name" under "stream" there is neither a stream nor a
// core entry, so all are returned, http first.
template<typename Entry>
std::vector<Entry> NginxDocs::ranked(std::vector<Entry> entries, const std::optional<std::string> &family)
{
    // Stability matters: entries of the same family have to stay in the order of the resource,
    // because callers fall back to the first one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return familyRank(a.family) < familyRank(b.family); });
    // Without a known family nothing is dropped, and the ranking alone puts http in front.
    if (!family) return entries;
    std::vector<Entry> narrowed;
    for (const Entry &entry : entries)
        if (entry.family == *family || entry.family == "core") narrowed.push_back(entry);
    // Falling back to the full list keeps a hover for an entry that exists in another family only.
    // The result is empty just when the input was.
    return narrowed.empty() ? entries : narrowed;
}

// The template's body is visible in this source file alone, so the two types in use are
// instantiated here, matching the extern declarations in the header. Another entry type would need
// its own pair of lines, or linking fails.
template std::vector<NginxDocs::Directive> NginxDocs::ranked(std::vector<Directive>, const std::optional<std::string> &);
template std::vector<NginxDocs::Variable> NginxDocs::ranked(std::vector<Variable>, const std::optional<std::string> &);

// Gives the name by which the documentation lists a context. Under http, server, location, if it
// is "if in location"; under http, server it is "server". An "if" with nothing around it, as in a
// fragment, stays "if".
std::string NginxDocs::contextLabel(const std::vector<std::string> &blocks)
{
    if (blocks.empty()) return "main";
    if (blocks.back() == "if" && blocks.size() >= 2) return "if in " + blocks[blocks.size() - 2];
    return blocks.back();
}

// Holds the innermost block's plain name and its label, which differ only for an "if" inside a
// block. Under location and if, the set is {"if", "if in location"}, so both "return", which lists
// "if", and "root", which lists "if in location", are allowed. Under server and if, "root" is not.
// Elsewhere the two are equal and the set holds one.
std::set<std::string> NginxDocs::contexts(const std::vector<std::string> &blocks)
{
    if (blocks.empty()) return {"main"};
    return {blocks.back(), contextLabel(blocks)};
}

// Looks at the outermost block alone. Under stream, server the hint is "stream"; a fragment that
// starts with "server", or the inside of "events", gives none, and callers then choose their own
// default.
std::optional<std::string> NginxDocs::familyHint(const std::vector<std::string> &blocks)
{
    if (!blocks.empty() && isTopFamily(blocks.front())) return blocks.front();
    return std::nullopt;
}

// Picks one entry among those sharing a name: the family narrows them, then the first that lists
// the current context wins. For "server" under http and upstream, the first http entry allows only
// "http", so the upstream module's entry is returned.
std::optional<NginxDocs::Directive> NginxDocs::directive(std::string_view name,
                                                         const std::vector<std::string> &blocks) const
{
    // The map's transparent comparison allows a search by string_view without building a string.
    // The check for an empty group protects the call to front below.
    const auto found = directives.find(name);
    if (found == directives.end() || found->second.empty()) return std::nullopt;
    const std::vector<Directive> entries = ranked(found->second, familyHint(blocks));
    const std::string label = contextLabel(blocks);
    for (const Directive &entry : entries)
        if (std::find(entry.contexts.begin(), entry.contexts.end(), label) != entry.contexts.end()) return entry;
    // No entry lists this context, which happens for a misplaced directive, for example. The best
    // ranked entry is shown then, so that the hover still explains the name.
    return entries.front();
}

// Looks for entries of exactly this name and tries the prefixes only if there are none.
// "$remote_addr" under stream gives the stream entry, without any block the http one, and
// "$arg_page" is answered by the prefix "$arg_".
std::optional<NginxDocs::Variable> NginxDocs::variable(std::string_view name,
                                                       const std::vector<std::string> &blocks) const
{
    std::vector<Variable> candidates;
    if (const auto found = variables.find(name); found != variables.end()) candidates = found->second;
    if (candidates.empty()) {
        const auto prefix = std::find_if(prefixes.begin(), prefixes.end(), [&](const Variable &entry) {
            // The name has to be longer than the prefix, so a bare "$arg_" is not taken for a
            // request argument.
            return name.size() > entry.name.size() && name.starts_with(entry.name);
        });
        if (prefix == prefixes.end()) return std::nullopt;
        // Collects the prefix entries of all families that share the matched name, so that ranking
        // can choose between them. Prefixes sort by length and not by family, so the first match
        // need not be of the right one.
        for (const Variable &entry : prefixes)
            if (entry.name == prefix->name) candidates.push_back(entry);
    }
    const std::vector<Variable> entries = ranked(std::move(candidates), familyHint(blocks));
    if (entries.empty()) return std::nullopt;
    return entries.front();
}

// Joins the numbers in the order given and expects the caller to have sorted and deduplicated
// them.
std::string NginxDocs::definedOnLines(const std::vector<int> &lines)
{
    if (lines.empty()) return {};
    if (lines.size() == 1) return "Defined on line " + std::to_string(lines.front());
    std::string sentence = "Defined on lines ";
    // Stops one short of the end, because the last number is joined with "and". For 3, 7 and 12
    // the loop writes "3, 7" and the return adds " and 12"; for two numbers it runs once and
    // writes no comma.
    for (std::size_t index = 0; index + 1 < lines.size(); ++index) {
        if (index > 0) sentence += ", ";
        sentence += std::to_string(lines[index]);
    }
    return sentence + " and " + std::to_string(lines.back());
}

// Chooses the text shown for a symbol. A directive is looked up in the catalogue alone. For a
// variable the catalogue goes first, prefixes included, so a variable that the text sets but that
// matches "$http_" shows the catalogue's entry and not its own definition.
std::optional<std::string> NginxDocs::hoverText(const NginxConfig::Symbol &symbol,
                                               const std::vector<NginxConfig::Definition> &definitions,
                                               std::u16string_view text) const
{
    if (!symbol.isVariable) {
        const std::optional<Directive> entry = directive(symbol.name, symbol.blocks);
        return entry ? std::optional(entry->markdown()) : std::nullopt;
    }
    // The name as written in the text is passed on, so that a prefix entry is headed by
    // "$arg_page" and not by "$arg_".
    if (const std::optional<Variable> entry = variable(symbol.name, symbol.blocks)) return entry->markdown(symbol.name);
    const NginxConfig::Definition *first = nullptr;
    std::vector<int> lines;
    for (const NginxConfig::Definition &definition : definitions) {
        if (definition.name != symbol.name) continue;
        // Points into the caller's list, which is not changed here, so the pointer stays valid
        // until the text is put together below.
        if (!first) first = &definition;
        const int line = NginxConfig::lineNumber(definition.range.location, text);
        // Two definitions on one line, which a compact style allows, are named once. The numbers
        // follow the order of the definitions.
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    if (!first) return std::nullopt;
    return "```nginx\n" + first->statement + "\n```\n\n" + definedOnLines(lines);
}

// Puts together up to four parts with a blank line between them: the syntax as a code block, the
// facts, the documentation and the link. Parts without content are left out before joining, so no
// stray blank lines appear; the link is added in any case.
std::string NginxDocs::Directive::markdown() const
{
    std::vector<std::string> blocks;
    if (!syntax.empty()) blocks.push_back("```nginx\n" + joined(syntax, "\n") + "\n```");
    std::vector<std::string> facts;
    std::vector<std::string> named;
    // Empty context names are dropped, as joining them would leave a comma with nothing beside it.
    // If none remain, the whole fact is omitted.
    std::copy_if(contexts.begin(), contexts.end(), std::back_inserter(named),
                 [](const std::string &context) { return !context.empty(); });
    if (!named.empty()) facts.push_back("**Context:** " + joined(named, ", "));
    if (defaultValue) facts.push_back("**Default:** `" + *defaultValue + "`");
    if (since) facts.push_back("**Since:** " + *since);
    // Two spaces before a newline are Markdown's hard line break. They keep context, default and
    // version on separate lines within one paragraph.
    if (!facts.empty()) blocks.push_back(joined(facts, "  \n"));
    if (doc) blocks.push_back(*doc);
    blocks.push_back(linkBlock(module, url));
    return joined(blocks, "\n\n");
}

// Built like a directive's text, but headed by the given name, since a prefix entry's own name is
// just the start of what the text says.
std::string NginxDocs::Variable::markdown(std::string_view displayName) const
{
    std::vector<std::string> blocks{"```nginx\n" + std::string(displayName) + "\n```"};
    if (doc) blocks.push_back(*doc);
    blocks.push_back(linkBlock(module, url));
    return joined(blocks, "\n\n");
}

// Collects the directives allowed directly inside the innermost block. It walks directiveNames, so
// the result is in name order. The pointers lead into this catalogue and are valid as long as it
// lives unchanged.
std::vector<const NginxDocs::Directive *> NginxDocs::directiveCandidates(const std::vector<std::string> &blocks,
                                                                         bool hasMainBlock) const
{
    std::set<std::string> contextSet = contexts(blocks);
    // A text without any main block is probably a fragment included from inside "http", so its
    // outermost level offers that block's directives, such as "server" and "upstream", next to
    // those of the main level.
    if (blocks.empty() && !hasMainBlock) contextSet.insert("http");
    // With no family to go by, http is assumed, as in a fragment that begins with "server".
    const std::string family = familyHint(blocks).value_or("http");
    std::vector<const Directive *> candidates;
    for (const std::string &name : directiveNames) {
        for (const Directive &entry : directives.at(name)) {
            // The context alone would not do, since "server" is a block in http, stream and mail
            // alike. Under stream and server, "listen" has to come from the stream module, so the
            // http entry is passed over here although its context fits. Core entries are
            // considered under every family.
            if (entry.family != "core" && entry.family != family) continue;
            const bool allowed = std::any_of(entry.contexts.begin(), entry.contexts.end(),
                                             [&](const std::string &context) { return contextSet.count(context) > 0; });
            if (!allowed) continue;
            candidates.push_back(&entry);
            // Ends the group at the first entry that fits, which keeps each name unique in the
            // result. Inside an upstream block, the first "server" entry is refused for its
            // context and the second one is taken.
            break;
        }
    }
    return candidates;
}

// Gathers the variables of one family. Blocks beyond the outermost do not matter, as variables
// list no contexts. Unlike directives, core entries are not added, and the built-in data has no
// mail variables, so under "mail" it contributes nothing.
std::vector<NginxDocs::Variable> NginxDocs::variableCandidates(const std::vector<std::string> &blocks) const
{
    const std::string family = familyHint(blocks).value_or("http");
    std::vector<Variable> kept;
    std::set<std::string, std::less<>> names;
    const auto consider = [&](const Variable &entry) {
        // The family is tested first, so that an entry of another family does not use up the name.
        // insert then lets through the first entry of each name only.
        if (entry.family == family && names.insert(entry.name).second) kept.push_back(entry);
    };
    // The plain variables have to go before the prefixes: whichever comes first claims the name.
    for (const auto &[name, group] : variables)
        for (const Variable &entry : group) consider(entry);
    for (const Variable &entry : prefixes) consider(entry);
    // Merges the prefixes, which were appended at the end, into the name order. The comparison is
    // by bytes, so "$arg_" comes before "$args", as "_" is less than "s".
    std::stable_sort(kept.begin(), kept.end(), [](const Variable &a, const Variable &b) { return a.name < b.name; });
    return kept;
}

} // namespace tamb
