// Point queries of the highlighter: comments (also inside embedded
// languages), capture names, definition names and import targets.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include "look/palette/SyntaxTheme.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tamb::syntax {

namespace {

// Matches a piece anywhere in the type, so "string" accepts template_string and string_fragment
// alike.
bool typeHas(TSNode node, const char *piece)
{
    const char *type = ts_node_type(node);
    return type && std::strstr(type, piece);
}

std::optional<TSNode> nodeAt(TSNode root, int64_t offset)
{
    TSNode node = ts_node_descendant_for_byte_range(root, byteOffset(offset), byteOffset(offset));
    if (ts_node_is_null(node)) return std::nullopt;
    return node;
}

} // namespace

// Gives a copy of a language's injector with its colours drawn towards the comment colour. The
// copy is made once and owned by m_injectors. Without a base injector the result is null and
// nothing is kept, so the next call asks again.
const Injector *TreeSitterHighlighter::mutedInjectorFor(const std::string &name)
{
    std::string key = name;
    // The NUL keeps muted entries apart from plain language names in the same map. It is pushed as
    // a char because an appended literal would end at it.
    key.push_back('\0');
    key += "jsdoc-muted";
    if (auto found = m_injectors.find(key); found != m_injectors.end()) return found->second.get();
    const Injector *base = injectorFor(name);
    if (!base) return nullptr;
    const RGBColor comment = rgbFromHex(SyntaxTheme::current(m_dark).comment);
    auto muted = std::make_unique<Injector>(*base);
    for (auto &[index, color] : muted->colorForCapture) {
        // A component of 1.0 over a comment's 0.5 becomes 0.34 + 0.33 = 0.67. The base injector
        // keeps its own colours, as only the copy is changed.
        color = RGBColor{0.34 * color.red + 0.66 * comment.red, 0.34 * color.green + 0.66 * comment.green,
                         0.34 * color.blue + 0.66 * comment.blue, 1.0};
    }
    return m_injectors.emplace(std::move(key), std::move(muted)).first->second.get();
}

// The shift is made last, because heldInjectionBlocks may first settle an edit, drop the shift or
// install a new list.
const std::vector<InjectionBlock> &TreeSitterHighlighter::ensureInjectionBlocks()
{
    const std::vector<InjectionBlock> &blocks = heldInjectionBlocks();
    makeBlocksShift();
    return blocks;
}

void TreeSitterHighlighter::makeBlocksShift() { m_blockList.makeShift(); }

// Returns the list without making its shift, and searches the whole document only when no list is
// held. Without a query, tree or view it returns the shared empty list and installs nothing, so a
// later call tries again.
const std::vector<InjectionBlock> &TreeSitterHighlighter::heldInjectionBlocks()
{
    static const std::vector<InjectionBlock> none;
    settleEdit();
    if (m_blockList.blocks()) return *m_blockList.blocks();
    // With no list held, an old shift must not reach the list installed below.
    m_blockList.dropShift();
    auto view = m_view.lock();
    if (!m_language.injectionQuery() || !m_tree || !view) return none;
    m_work.countWholeDocumentSearches();
    if (m_language.id() == wordloom::TreeSitterLanguage::glimmerTypescript) {
        m_blockList.install(findInjectionBlocks(m_language.injectionQuery(), m_tree.get(), view->text(), m_language.id()));
        return *m_blockList.blocks();
    }
    const TextSource &text = view->text();
    std::vector<FoundInjection> found =
        findInjectionsWithin(m_language.injectionQuery(), m_tree.get(), text, m_language.id(), {0, static_cast<std::ptrdiff_t>(text.length())});
    std::vector<InjectionBlock> blocks;
    blocks.reserve(found.size());
    for (const FoundInjection &injection : found) blocks.push_back(injection.block);
    m_blockList.install(std::move(blocks));
    // A tree edited but not yet reparsed no longer matches the text: what
    // it gives cannot be carried across the next reparse.
    if (!m_schedule.treeEditPending()) {
        m_foundInjections.widenReach(found);
        // The stamp is read after m_blockList.install, so it is that of the list built from these
        // same injections. The move empties found, so widenReach and the copying of blocks come
        // before it.
        m_foundInjections.install(std::move(found), std::nullopt, m_blockList.stamp());
    }
    return *m_blockList.blocks();
}

std::vector<InjectionBlock> TreeSitterHighlighter::injectionBlocksMeeting(TextRange range)
{
    heldInjectionBlocks();
    bool indexBuilt = false;
    std::vector<InjectionBlock> meeting = m_blockList.meeting(range, indexBuilt);
    if (indexBuilt) m_work.countInjectionBlockIndexBuilds();
    return meeting;
}

// Tries the cheapest source first: the held tree, then an earlier tree, then a parse from nothing.
// The key's first part is "combined" for a group and empty for a plain block; its third is the
// language. Null means the text is longer than maxSyncLength or the parser gave no tree, and
// nothing is added then. The tree returned stays owned by m_injectedTrees.
TreeSitterHighlighter::InjectedTree *TreeSitterHighlighter::injectedTree(const InjectedTreeKey &key,
                                                                             const std::function<std::u16string()> &text,
                                                                             int64_t textLength, const Injector &injector,
                                                                             int64_t maxSyncLength, const CombinedGroup *group)
{
    // A held tree is returned whatever its length, as maxSyncLength bounds only the making of one.
    // The text callback has not run yet, so a hit copies no text.
    if (InjectedTree *found = m_injectedTrees.find(key)) return found;
    if (textLength > maxSyncLength) return nullptr;
    // A group the edits since left as it was (a key in one language's
    // pieces of a template leaves the other's) keeps its earlier tree, its
    // text neither copied nor compared again (a group spans the document).
    // A group the edits changed is read where it is: the earlier tree's
    // text is made the group's where the two differ, not copied whole.
    if (std::get<0>(key) == "combined" && group) {
        if (std::optional<InjectedTree> kept = combinedTreeOfSameText(std::get<2>(key), *group)) {
            return &m_injectedTrees.add(key, std::move(*kept));
        }
        if (std::optional<InjectedTree> earlier = combinedTreeFromEarlier(std::get<2>(key), group->text, injector, group)) {
            return &m_injectedTrees.add(key, std::move(*earlier));
        }
    }
    InjectedTree entry;
    entry.text = text();
    if (std::get<0>(key) == "combined") {
        m_work.countCombinedGroupUnitsRead(entry.text.size());
        if (!group) {
            if (std::optional<InjectedTree> earlier = combinedTreeFromEarlier(std::get<2>(key), entry.text, injector, group)) {
                return &m_injectedTrees.add(key, std::move(*earlier));
            }
        }
    }
    // A plain block a key changed is parsed from its tree before the key.
    if (std::get<0>(key).empty()) {
        if (std::optional<InjectedTree> edited = m_injectedTrees.takeEdited(key)) {
            if (std::optional<InjectedTree> reparsed = treeFromEarlier(std::move(*edited), entry.text, injector, nullptr, false)) {
                return &m_injectedTrees.add(key, std::move(*reparsed));
            }
        }
    }
    m_work.countInjectedParses();
    m_work.countInjectedUnitsParsedAfresh(entry.text.size());
    entry.tree = SyntaxTree(ts_parser_parse_string_encoding(injector.parser.get(), nullptr, reinterpret_cast<const char *>(entry.text.data()),
                                                            static_cast<uint32_t>(entry.text.size() * 2), TSInputEncodingUTF16LE));
    if (!entry.tree) return nullptr;
    if (group) entry.groupStamp = group->stamp;
    if (injector.localsQuery) {
        // Locals are computed over the injected text alone, so their locations count from its
        // start, not the document's.
        U16TextSource source(entry.text);
        LocalsResult locals = computeLocals(injector.localsQuery, entry.tree.get(), source);
        entry.locals = std::move(locals.locations);
        if (std::get<0>(key) == "combined") {
            m_work.countCombinedGroupLocalsRuns();
            entry.localsCarry = std::move(locals.carry);
        }
    }
    return &m_injectedTrees.add(key, std::move(entry));
}

TreeSitterHighlighter::InjectedTree *TreeSitterHighlighter::injectedTree(const InjectionBlock &block, const Injector &injector,
                                                                             int64_t maxSyncLength)
{
    auto view = m_view.lock();
    if (!view) return nullptr;
    const TextSource &document = view->text();
    const InjectedTreeKey key{std::string(), block.range.location, block.language, std::string()};
    if (InjectedTree *found = m_injectedTrees.find(key); found && found->unchecked) {
        // An unchecked tree is used again only if its text still equals the block's. Otherwise it
        // is kept as edited, for the keyed overload to take with takeEdited and parse from.
        if (found->text == injectedText(document, block.range, m_language.id(), block)) found->unchecked = false;
        else m_injectedTrees.keepAsEdited(key);
    }
    // A text's first frame waits for no long parse the background can do
    // (an earlier tree of the block is parsed from, which costs little).
    if (m_firstScreen.leavesLongBlocksPlain() && block.range.length > kGlideInjectedLength && block.range.length <= kMaxOnDemandInjectedLength &&
        !m_injectedTrees.holds(key) && !m_injectedTrees.holdsEdited(key) && !m_prewarm.failed(key)) {
        m_firstScreen.noteLongBlockLeftPlain();
        return nullptr;
    }
    return injectedTree(key, [&] { return injectedText(document, block.range, m_language.id(), block); }, block.range.length, injector,
                        maxSyncLength);
}

// Asks the host tree first, then the trees of blocks over the offset, since an embedded language's
// comment is no comment node of the host. This may parse a block on the spot; one that yields no
// tree is passed over.
bool TreeSitterHighlighter::isInComment(int64_t offset)
{
    std::optional<TSNode> root = syncedRootNodeFor({static_cast<std::ptrdiff_t>(offset), 0});
    if (!root) return false;
    if (hasCommentAncestor(*root, offset)) return true;
    const int64_t length = m_tree.parsedLength();
    for (const InjectionBlock &block : injectionBlocksMeeting({static_cast<std::ptrdiff_t>(offset), 1})) {
        // A combined block shares its tree with other pieces, so a subtraction could not map the
        // offset into it. Blocks reaching past the parsed length are skipped too.
        if (block.combined || offset < block.range.location || offset >= block.range.end() || block.range.end() > length) continue;
        const Injector *injector = injectorFor(block.language);
        if (!injector) continue;
        const InjectedTree *entry = injectedTree(block, *injector, kMaxOnDemandInjectedLength);
        if (!entry) continue;
        // The block's tree counts from the block's start: offset 135 in a block at 120 is looked
        // up at 15.
        if (hasCommentAncestor(entry->tree.root(), offset - block.range.location)) return true;
    }
    return false;
}

// Runs the highlight query over the offset's line alone. An offset at or past the text's end has
// no unit to name and gives nullopt.
std::optional<std::string> TreeSitterHighlighter::captureNameAt(int64_t offset)
{
    auto view = m_view.lock();
    std::optional<TSNode> root = syncedRootNodeFor({static_cast<std::ptrdiff_t>(offset), 0});
    if (!m_language.query() || !m_tree || !root || !view) return std::nullopt;
    const TextSource &text = view->text();
    if (offset < 0 || offset >= text.length()) return std::nullopt;
    const TextRange line = lineRangeAt(offset, text);
    const LocationSet *locals = localLocationsOnDemand(m_tree.get(), text);
    std::vector<ResolvedSpan> spans = hostSpans(m_language.query(), *m_language.predicates(), m_language.colorForCapture(), m_tree.get(), text, line, locals);
    // Walked from the back, so where spans overlap the last one in the list decides.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        if (span->range.location <= offset && offset < span->range.end()) {
            return std::string(captureName(m_language.query().get(), static_cast<uint32_t>(span->index)));
        }
    }
    return std::nullopt;
}

// True for a defined name or the target of an assignment. In JavaScript's `const foo = 1` the
// parent of foo is a variable_declarator: it matches none of the first pieces but does match
// "declarator", and foo is its name field. The 1 is in neither field and gives false.
bool TreeSitterHighlighter::isDefinitionNameAt(int64_t offset) const
{
    std::optional<TSNode> root = syncedRootNodeFor({static_cast<std::ptrdiff_t>(offset), 0});
    if (!root) return false;
    std::optional<TSNode> found = nodeAt(*root, offset);
    if (!found) return false;
    TSNode node = *found;
    // An unnamed token, such as a bracket, stands for the node that holds it; a root stays itself.
    if (!ts_node_is_named(node) && !ts_node_is_null(ts_node_parent(node))) node = ts_node_parent(node);
    TSNode parent = ts_node_parent(node);
    if (ts_node_is_null(parent)) return false;
    for (const char *piece : {"class", "module", "method", "function", "declaration", "definition"}) {
        if (typeHas(parent, piece) && fieldChildMatches("name", parent, node)) return true;
    }
    if (typeHas(parent, "assignment") || typeHas(parent, "declarator")) {
        return fieldChildMatches("left", parent, node) || fieldChildMatches("name", parent, node);
    }
    return false;
}

// Climbs from the offset to the enclosing string, checks that its parent is an import, an export
// or a call of import or require, then leaves out the quotes. Other strings give nullopt.
std::optional<TextRange> TreeSitterHighlighter::importTargetAt(int64_t offset) const
{
    auto view = m_view.lock();
    std::optional<TSNode> root = syncedRootNodeFor({static_cast<std::ptrdiff_t>(offset), 0});
    if (!root || !view) return std::nullopt;
    std::optional<TSNode> found = nodeAt(*root, offset);
    if (!found) return std::nullopt;
    TSNode string = *found;
    while (!ts_node_is_null(string) && !typeHas(string, "string")) string = ts_node_parent(string);
    if (ts_node_is_null(string)) return std::nullopt;
    // Climbs to the outermost string node: a string_fragment matches "string" too, but its parent
    // is the string and not the import.
    for (TSNode up = ts_node_parent(string); !ts_node_is_null(up) && typeHas(up, "string"); up = ts_node_parent(up)) string = up;
    TSNode parent = ts_node_parent(string);
    if (ts_node_is_null(parent)) return std::nullopt;
    const TextSource &text = view->text();
    bool accepted = false;
    if ((typeHas(parent, "import") || typeHas(parent, "export")) && fieldChildMatches("source", parent, string)) accepted = true;
    // An import takes a string in any position, an export only one in its source field, so a plain
    // exported string is no target.
    if (typeHas(parent, "import")) accepted = true;
    if (!accepted && typeHas(parent, "argument")) {
        TSNode call = ts_node_parent(parent);
        if (!ts_node_is_null(call) && typeHas(call, "call")) {
            TSNode function = ts_node_child_by_field_name(call, "function", 8);
            if (!ts_node_is_null(function)) {
                accepted = std::string_view(ts_node_type(function)) == "import" ||
                           text.clippedSubstring(nodeRange(function)) == u"require";
            }
        }
    }
    if (!accepted) return std::nullopt;
    if (ts_node_named_child_count(string) > 0) return nodeRange(ts_node_named_child(string, 0));
    TextRange range = nodeRange(string);
    if (range.length < 2) return range;
    std::u16string body = text.clippedSubstring(range);
    // The substring is clipped to the text and may be shorter than the range, so its size is
    // tested before its ends are read.
    if (body.size() < 2) return range;
    const char16_t first = body.front();
    if ((first == u'"' || first == u'\'' || first == u'`') && body.back() == first) {
        // A quoted string at 10 of length 5 gives 11 and 3; an empty one gives a range of no
        // length.
        return TextRange{range.location + 1, range.length - 2};
    }
    return range;
}

} // namespace tamb::syntax
