/*
 * Finds what can be completed at the caret and turns it into completion items. completionSite
 * first lets expressionSite claim the caret from the line prefix alone; otherwise it puts a
 * placeholder in place of the typed word, parses that changed copy and asks which YAML subject
 * holds the placeholder. The resulting site then goes to completions, which draws on a local
 * action's inputs, the documentation catalog or, through expressionCompletions, the ids stored in
 * the site. Offsets count UTF-16 units throughout, while the strings in sites and items are UTF-8.
 */
#include "language/GitHubActionsCompletion.h"

#include "language/GitHubActionsDocs.h"
#include "language/GitHubActionsTree.h"

#include "foundation/Utf8.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <ostream>

namespace tamb::GitHubActions {

namespace {

// Both units of a CRLF pair count as breaks, so a backward scan for the line start stops right
// after the "\n".
bool isLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

QString qstringOf(std::u16string_view text)
{
    // QString also counts in UTF-16 units, so match offsets found in the copy hold for the
    // original view; ifKeyLength depends on this.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The before-word text is only indentation and list dashes: the word
// stands where a key goes.
bool isKeyPosition(std::u16string_view beforeWord)
{
    // The anchored pattern must match the whole text before the word. "  - - " passes, "- name: "
    // does not, and a dash without a blank after it fails too.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\s*(?:-\\s+)*")));
    return pattern.match(qstringOf(beforeWord)).hasMatch();
}

// A key and its colon (and perhaps the opening of a flow sequence) before
// the word: the word stands where a value goes.
bool isValuePosition(std::u16string_view beforeWord)
{
    // The key part may hold neither ":" nor "#", and after the colon only blanks or an unclosed
    // "[" may follow. So "types: [opened, " passes, while "types: [opened] " and "name: some " do
    // not, because there the word does not begin a value.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("\\s*(?:-\\s+)*[^\\s:#][^:#]*:\\s*(?:\\[(?:[^\\]]*,)?\\s*)?")));
    return pattern.match(qstringOf(beforeWord)).hasMatch();
}

// The length of an `if:` key at the start of the line, colon and blanks
// included; none when the line starts otherwise.
std::optional<std::ptrdiff_t> ifKeyLength(std::u16string_view linePrefix)
{
    // Only the start is anchored, since the typed expression may follow. For "  - if: al" the
    // match ends at 8, which is where the expression begins.
    static const QRegularExpression pattern(QStringLiteral("\\A\\s*(?:-\\s+)?if\\s*:\\s*"));
    const QRegularExpressionMatch match = pattern.match(qstringOf(linePrefix));
    if (!match.hasMatch()) return std::nullopt;
    return static_cast<std::ptrdiff_t>(match.capturedEnd(0));
}

std::string siteUtf8(std::u16string_view text)
{
    return utf8FromUtf16(text);
}

void printStrings(const std::vector<std::string> &strings, std::ostream *out)
{
    *out << "[";
    for (std::size_t index = 0; index < strings.size(); ++index) *out << (index ? ", " : "") << strings[index];
    *out << "]";
}

// Cuts at each blank line and yields at least one entry: an empty text gives one empty paragraph,
// and a text without a blank line comes back whole.
std::vector<std::string> splitParagraphs(std::string_view text)
{
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = text.find("\n\n", start);
        paragraphs.emplace_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) break;
        start = cut + 2;
    }
    return paragraphs;
}

// The record keeps no empty documentation.
std::optional<std::string> nonEmptyText(std::optional<std::string> text)
{
    if (text && text->empty()) return std::nullopt;
    return text;
}

LSPCompletionItem makeItem(std::string label, LSPCompletionItem::Kind kind, std::optional<std::string> detail,
                           std::optional<std::string> documentation, std::string insertText, std::string filterText)
{
    LSPCompletionItem item;
    item.label = std::move(label);
    item.kind = kind;
    item.detail = nonEmptyText(std::move(detail));
    item.documentation = nonEmptyText(std::move(documentation));
    item.insertText = std::move(insertText);
    // The copy for sorting has to come before the next line moves filterText away.
    item.sortText = filterText;
    item.filterText = std::move(filterText);
    return item;
}

} // namespace

// Writes the site on one line, such as "key in [on] existing [push] colon anchored at 12". The
// existing keys come from a set, so they are printed in sorted order.
void PrintTo(const CompletionSite &site, std::ostream *out)
{
    if (const auto *key = std::get_if<KeySite>(&site.kind)) {
        *out << "key in ";
        printStrings(key->parent, out);
        *out << " existing ";
        printStrings({key->existing.begin(), key->existing.end()}, out);
        if (key->colon) *out << " colon";
        if (key->uses) *out << " uses " << *key->uses;
    } else if (const auto *value = std::get_if<ValueSite>(&site.kind)) {
        *out << "value at ";
        printStrings(value->path, out);
    } else if (const auto *expression = std::get_if<ExpressionSite>(&site.kind)) {
        *out << "expression after ";
        printStrings(expression->segments, out);
        *out << " ids ";
        printStrings(expression->ids, out);
    }
    *out << " anchored at " << site.anchor;
}

std::set<std::string> existingKeys(std::ptrdiff_t position, TSNode root, std::u16string_view text)
{
    std::set<std::string> keys;
    const std::vector<Ancestor> chain = ancestors(position, root);
    // Searches from the innermost node outwards. The index stays one past the pair it finds, so
    // with document, mapping, pair, scalar it stops at 3 and the mapping is chain[1].
    std::size_t index = chain.size();
    while (index > 0 && !isPairNode(chain[index - 1].node)) --index;
    if (index <= 1) return keys; // no pair, or the pair is the root itself
    const TSNode mapping = chain[index - 2].node;
    const std::uint32_t count = ts_node_child_count(mapping);
    for (std::uint32_t child = 0; child < count; ++child) {
        const TSNode key = ts_node_child_by_field_name(ts_node_child(mapping, child), "key", 3);
        // Children without a "key" field, such as comments or the punctuation of a flow mapping,
        // give a null node here.
        if (ts_node_is_null(key)) continue;
        const std::optional<std::u16string> keyText = scalarText(key, text);
        // A key without scalar text is recorded by its raw source text, so it still counts as
        // taken.
        keys.insert(siteUtf8(keyText ? std::u16string_view(*keyText) : nodeText(key, text)));
    }
    return keys;
}

std::optional<CompletionSite> expressionSite(std::ptrdiff_t caret, std::ptrdiff_t lineStart,
                                             std::u16string_view linePrefix, std::u16string_view text,
                                             std::optional<TSNode> root, ParseCache *cache)
{
    std::optional<std::ptrdiff_t> start;
    // An expression is open when no "}}" follows the last "${{" on the line. In "a ${{ x }} ${{ g"
    // the last opening is at 11 and the last close at 8, so the expression starts at 14. Earlier
    // lines are not looked at.
    const std::size_t open = linePrefix.rfind(u"${{");
    if (open != std::u16string_view::npos) {
        const std::size_t close = linePrefix.rfind(u"}}");
        if (close == std::u16string_view::npos || close < open) start = lineStart + std::ptrdiff_t(open + 3);
    }
    if (!start) {
        // With no open "${{", the whole value of an `if:` key still counts as an expression,
        // braces or not.
        const std::optional<std::ptrdiff_t> ifLength = ifKeyLength(linePrefix);
        if (!ifLength) return std::nullopt;
        start = lineStart + *ifLength;
    }
    const auto at = [&](std::ptrdiff_t index) { return text[static_cast<std::size_t>(index)]; };
    std::ptrdiff_t apostrophes = 0;
    for (std::ptrdiff_t index = *start; index < caret; ++index)
        if (at(index) == u'\'') ++apostrophes;
    // An odd number of apostrophes puts the caret inside a string literal, where nothing is
    // offered. A doubled apostrophe, the escape within a literal, adds two and leaves the parity
    // as it was.
    if (apostrophes % 2 == 1) return std::nullopt;
    std::ptrdiff_t tokenStart = caret;
    while (tokenStart > *start && (isWorkflowWordUnit(at(tokenStart - 1)) || at(tokenStart - 1) == u'.')) --tokenStart;
    const std::u16string_view token = text.substr(std::size_t(tokenStart), std::size_t(caret - tokenStart));
    std::vector<std::string> segments;
    std::size_t pieceStart = 0;
    // Running one step past the end pushes the last piece even when it is empty, so
    // segments.back() below is valid. "github.event." splits into "github", "event" and "", and an
    // empty token yields one empty piece.
    for (std::size_t index = 0; index <= token.size(); ++index) {
        if (index == token.size() || token[index] == u'.') {
            segments.push_back(siteUtf8(token.substr(pieceStart, index - pieceStart)));
            pieceStart = index + 1;
        }
    }
    const std::string partial = std::move(segments.back());
    segments.pop_back();
    // A leading dot or two dots in a row leave an empty segment, so there is no known context to
    // complete from.
    for (const std::string &segment : segments)
        if (segment.empty()) return std::nullopt;
    // A token that starts with a digit is a number such as 1.5, not a context or function name.
    if (!token.empty() && token.front() >= u'0' && token.front() <= u'9') return std::nullopt;

    std::vector<std::string> ids;
    // Ids matter only while the id itself is being typed. After "needs.build." there are two
    // segments, the list stays empty and no tree is needed.
    const bool needs = segments == std::vector<std::string>{"needs"};
    const bool steps = segments == std::vector<std::string>{"steps"};
    if (needs || steps) {
        // Declared outside the branch that fills it, because nodes point into their tree and the
        // tree must outlive each use of `root` below.
        YamlTree parsed;
        if (!root) {
            const TSTree *tree = cache ? cache->parse(std::u16string(text)) : (parsed = parseTree(text)).get();
            if (tree) root = ts_tree_root_node(tree);
        }
        if (root && !ts_node_is_null(*root)) {
            // Looks one unit before the caret, which stands just behind the typed text and may be
            // at the very end of the file. The clamp keeps the position from going negative.
            const std::optional<std::string> job = enclosingJob(std::max<std::ptrdiff_t>(caret - 1, 0), *root, text);
            if (needs) {
                for (const std::u16string &id : jobIds(*root, text)) {
                    std::string name = siteUtf8(id);
                    // The enclosing job is left out of its own `needs` ids. When no job encloses
                    // the caret, the comparison with the empty optional is unequal for each name
                    // and all ids stay.
                    if (name != job) ids.push_back(std::move(name));
                }
            } else {
                const std::optional<std::u16string> jobId = job ? std::optional(utf16FromUtf8(*job)) : std::nullopt;
                for (TSNode step : stepMappings(jobId, *root, text)) {
                    const std::vector<MappingEntry> entries = mappingEntries(step, text);
                    const auto idEntry = std::find_if(entries.begin(), entries.end(),
                                                      [](const MappingEntry &entry) { return entry.key == u"id"; });
                    // A step without an `id` cannot be referred to from an expression, so it adds
                    // nothing.
                    if (idEntry == entries.end()) continue;
                    if (const std::optional<std::u16string> id = valueText(idEntry->value, text)) ids.push_back(siteUtf8(*id));
                }
            }
        }
    }
    // The partial word is UTF-8 by now, so its length is measured in UTF-16 units again before it
    // is taken off the caret. With "github.ev" ending at caret 20, the anchor is 18.
    const std::ptrdiff_t partialLength = static_cast<std::ptrdiff_t>(utf16Length(partial));
    return CompletionSite{ExpressionSite{std::move(segments), std::move(ids)}, caret - partialLength};
}

std::vector<CompletionSite> completionSite(std::ptrdiff_t caret, std::u16string_view text, std::optional<TSNode> root,
                                           ParseCache *cache)
{
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    // Rejects a caret outside the text before any indexing, and a text longer than the scan limit
    // before any parsing.
    if (caret < 0 || caret > length || length > maxScanLength) return {};
    std::ptrdiff_t lineStart = caret;
    while (lineStart > 0 && !isLineBreak(text[std::size_t(lineStart - 1)])) --lineStart;
    const std::u16string_view linePrefix = text.substr(std::size_t(lineStart), std::size_t(caret - lineStart));
    // Must come before the key and value checks, because an `if:` value also has the shape of an
    // ordinary value position.
    if (std::optional<CompletionSite> expression = expressionSite(caret, lineStart, linePrefix, text, root, cache))
        return {std::move(*expression)};

    std::u16string_view trimmedPrefix = linePrefix;
    while (!trimmedPrefix.empty() && (trimmedPrefix.front() == u' ' || trimmedPrefix.front() == u'\t'))
        trimmedPrefix.remove_prefix(1);
    if (trimmedPrefix.starts_with(u'#')) return {};
    // A "#" after a space is taken as the start of a trailing comment.
    if (linePrefix.find(u" #") != std::u16string_view::npos) return {};

    // The word reaches to both sides of the caret, so completing in the middle of a word replaces
    // all of it in the parsed copy, not just the part already passed.
    std::ptrdiff_t wordStart = caret;
    while (wordStart > lineStart && isWorkflowWordUnit(text[std::size_t(wordStart - 1)])) --wordStart;
    std::ptrdiff_t wordEnd = caret;
    while (wordEnd < length && isWorkflowWordUnit(text[std::size_t(wordEnd)])) ++wordEnd;
    const std::u16string_view beforeWord = text.substr(std::size_t(lineStart), std::size_t(wordStart - lineStart));
    bool keyPosition = false;
    if (isKeyPosition(beforeWord)) keyPosition = true;
    else if (!isValuePosition(beforeWord)) return {};

    std::ptrdiff_t after = wordEnd;
    while (after < length && text[std::size_t(after)] == u' ') ++after;
    const bool colon = after < length && text[std::size_t(after)] == u':';

    // An unfinished key would parse as a plain scalar, so the copy also gets the missing colon: a
    // line "  run" becomes "  __tamb__:" and yields a pair. Everything before the word is
    // unchanged, which keeps wordStart valid in the copy.
    std::u16string changed(text.substr(0, std::size_t(wordStart)));
    changed += completionPlaceholder;
    if (keyPosition && !colon) changed += u':';
    changed += text.substr(std::size_t(wordEnd));
    YamlTree parsed;
    const TSTree *tree = nullptr;
    if (cache) {
        tree = cache->parse(std::move(changed));
    } else {
        parsed = parseTree(changed);
        tree = parsed.get();
    }
    // With a cache, `changed` has been moved away and the text has to be read back from the cache.
    // The nodes' offsets refer to this text, not to the caller's.
    const std::u16string_view parsedText = cache ? cache->text() : std::u16string_view(changed);
    if (!tree) return {};
    const TSNode changedRoot = ts_tree_root_node(tree);
    if (ts_node_is_null(changedRoot)) return {};
    // One unit past wordStart lies inside the placeholder rather than on its edge.
    const std::optional<Hit> found = hit(wordStart + 1, changedRoot, parsedText);
    if (!found) return {};

    const std::string placeholder = siteUtf8(completionPlaceholder);
    KeyPath path;
    std::optional<std::string> uses;
    if (const auto *value = std::get_if<ValueSubject>(&found->subject)) {
        // The value must be the placeholder alone. For "runs-on: foo bar" with the caret in "foo"
        // the scalar is "__tamb__ bar", and no catalog value could replace just a part of it.
        if (value->text != placeholder) return {};
        return {CompletionSite{ValueSite{value->path}, wordStart}};
    } else if (const auto *key = std::get_if<KeySubject>(&found->subject)) {
        path = key->path;
    } else if (const auto *input = std::get_if<InputSubject>(&found->subject)) {
        path = input->path;
        uses = input->uses;
    } else {
        return {};
    }
    // The last component must be the typed key itself; taking it off leaves the path of the
    // mapping that receives the key.
    if (path.empty() || path.back() != placeholder) return {};
    path.pop_back();
    std::set<std::string> existing = existingKeys(wordStart + 1, changedRoot, parsedText);
    // The placeholder was parsed as one of the mapping's keys, so it is removed before the set is
    // used to hide keys already present.
    existing.erase(placeholder);
    std::vector<CompletionSite> sites;
    sites.reserve(2);
    // The path is copied here because the value site after a dash may still need it.
    sites.push_back(CompletionSite{KeySite{path, std::move(existing), colon, std::move(uses)}, wordStart});
    // After a list dash the word may begin a mapping in a new item, or be
    // a plain item itself.
    if (!colon && beforeWord.find(u'-') != std::u16string_view::npos)
        sites.push_back(CompletionSite{ValueSite{std::move(path)}, wordStart});
    return sites;
}

std::optional<std::string> descriptionSummary(const std::optional<std::string> &description)
{
    if (!description || description->empty()) return std::nullopt;
    for (std::string &paragraph : splitParagraphs(*description))
        if (!paragraph.starts_with("```")) return std::move(paragraph);
    return std::nullopt;
}

LSPCompletionItem functionItem(const std::string &name, const std::string &description)
{
    // A leading backquoted paragraph is the signature and becomes the detail. "`contains(a, b)`"
    // followed by a paragraph "Checks." gives the detail "contains(a, b)" and the documentation
    // "Checks."; without a signature the detail is the name with "()".
    std::vector<std::string> paragraphs = splitParagraphs(description);
    std::string detail = name + "()";
    if (!paragraphs.empty() && paragraphs.front().starts_with('`')) {
        std::string_view signature = paragraphs.front();
        while (!signature.empty() && signature.front() == '`') signature.remove_prefix(1);
        while (!signature.empty() && signature.back() == '`') signature.remove_suffix(1);
        detail = std::string(signature);
        paragraphs.erase(paragraphs.begin());
    }
    std::optional<std::string> documentation;
    if (!paragraphs.empty()) {
        std::string rest;
        for (std::size_t index = 0; index < paragraphs.size(); ++index) rest += (index ? "\n\n" : "") + paragraphs[index];
        documentation = descriptionSummary(rest);
    }
    // The inserted text ends with the open parenthesis so that arguments can be typed next, while
    // filtering and sorting use the bare name.
    return makeItem(name + "()", LSPCompletionItem::Kind::Function, detail, documentation, name + "(", name);
}

std::vector<LSPCompletionItem> expressionCompletions(const std::vector<std::string> &segments,
                                                     const std::vector<std::string> &ids, const GitHubActionsDocs &docs)
{
    std::vector<LSPCompletionItem> items;
    if (segments.empty()) {
        // Contexts (kept sorted by the map), then functions by their name.
        for (const auto &[name, description] : docs.contexts)
            items.push_back(makeItem(name, LSPCompletionItem::Kind::Module, "context", descriptionSummary(description), name, name));
        // The map is ordered by lowercased key, so pointers are collected and sorted by the names
        // as written, without copying the descriptions.
        std::vector<const GitHubActionsDocs::Function *> functions;
        for (const auto &[lowercased, function] : docs.functions) functions.push_back(&function);
        std::sort(functions.begin(), functions.end(), [](const auto *a, const auto *b) { return a->name < b->name; });
        for (const GitHubActionsDocs::Function *function : functions)
            items.push_back(functionItem(function->name, function->description));
        return items;
    }
    if (segments.size() == 1 && (segments.front() == "needs" || segments.front() == "steps")) {
        for (const std::string &id : ids)
            items.push_back(makeItem(id, LSPCompletionItem::Kind::Variable, segments.front() + "." + id, std::nullopt, id, id));
        return items;
    }
    const auto paths = docs.properties.find(segments.front());
    if (paths == docs.properties.end()) return items;
    // After `steps` or `needs` the second segment is a user's id, which the catalog paths leave
    // out. "steps.build.outputs." therefore searches under "outputs", and "github.event." under
    // "event".
    const std::size_t skipped = segments.front() == "steps" || segments.front() == "needs" ? 2 : 1;
    std::string prefix;
    for (std::size_t index = skipped; index < segments.size(); ++index) prefix += (index > skipped ? "." : "") + segments[index];
    std::string joinedSegments;
    for (const std::string &segment : segments) joinedSegments += segment + ".";
    std::set<std::string> offered;
    // The map keeps its paths in ascending order.
    for (const auto &[path, description] : paths->second) {
        std::string_view rest = path;
        if (!prefix.empty()) {
            // The dot is part of the comparison, so the prefix "event" does not take in
            // "event_name".
            if (!rest.starts_with(prefix + ".")) continue;
            rest.remove_prefix(prefix.size() + 1);
        }
        while (rest.starts_with('.')) rest.remove_prefix(1);
        const std::string component(rest.substr(0, rest.find('.')));
        // Deeper paths repeat their first component, so only its first appearance is offered. A
        // component starting with "<" stands for a name the user chooses and cannot be inserted
        // literally.
        if (component.empty() || component.starts_with('<') || !offered.insert(component).second) continue;
        // The path at hand may be a deeper one, so the documentation is looked up under the
        // component's own path and is left out when the catalog has no such entry.
        const std::string key = prefix.empty() ? component : prefix + "." + component;
        const auto documented = paths->second.find(key);
        const std::optional<std::string> documentation =
            documented == paths->second.end() ? std::nullopt : descriptionSummary(documented->second);
        items.push_back(makeItem(component, LSPCompletionItem::Kind::Property, joinedSegments + component, documentation,
                                 component, component));
    }
    return items;
}

std::vector<LSPCompletionItem> completions(const CompletionSite &site, const GitHubActionsDocs &docs, Kind kind,
                                           const LocalActionLookup &lookup)
{
    std::vector<LSPCompletionItem> items;
    if (const auto *key = std::get_if<KeySite>(&site.kind)) {
        // The colon and blank are added only when the line has no colon yet, so accepting a key
        // does not double it.
        const std::string suffix = key->colon ? "" : ": ";
        // Once the lookup finds the action, its inputs are the whole answer, even if all are
        // already present. Without a lookup or a result, the catalog's keys for the same path are
        // offered instead.
        if (key->uses && lookup) {
            if (const std::optional<LocalAction> action = lookup(*key->uses)) {
                for (const LocalAction::Input &input : action->inputs) {
                    if (key->existing.contains(input.name)) continue;
                    std::string detail = "input of " + *key->uses + (input.required ? " \u00b7 required" : "");
                    items.push_back(makeItem(input.name, LSPCompletionItem::Kind::Property, std::move(detail),
                                             input.description, input.name + suffix, input.name));
                }
                return items;
            }
        }
        for (GitHubActionsDocs::Candidate &candidate : docs.keyCandidates(key->parent, kind)) {
            if (key->existing.contains(candidate.name)) continue;
            items.push_back(makeItem(candidate.name, LSPCompletionItem::Kind::Property, candidate.notation,
                                     descriptionSummary(candidate.description), candidate.name + suffix, candidate.name));
        }
        return items;
    }
    if (const auto *value = std::get_if<ValueSite>(&site.kind)) {
        for (GitHubActionsDocs::Candidate &candidate : docs.valueCandidates(value->path, kind))
            items.push_back(makeItem(candidate.name, LSPCompletionItem::Kind::EnumMember, candidate.notation,
                                     descriptionSummary(candidate.description), candidate.name, candidate.name));
        return items;
    }
    // The two other alternatives have returned by now, so the variant holds an expression.
    const auto &expression = std::get<ExpressionSite>(site.kind);
    return expressionCompletions(expression.segments, expression.ids, docs);
}

} // namespace tamb::GitHubActions
