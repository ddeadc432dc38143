// Background parses of embedded texts ahead of need, nearest the middle
// of the view first, one at a time, so that colouring passes find their
// trees kept instead of parsing on the main thread.

#include "syntax/InjectionPrewarm.h"
#include "syntax/TreeSitterHighlighter.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace tamb::syntax {

namespace {

// Between two steps, and again and again while a scroll runs.
constexpr std::chrono::milliseconds kPrewarmPause{40};

} // namespace

// The member queue and the waiting step are let go through stop(), so destroying the object and
// stopping it by hand take the same path.
InjectionPrewarm::~InjectionPrewarm() { stop(); }

void InjectionPrewarm::setEnvironment(Clock &clock, std::shared_ptr<DispatchQueue> queue)
{
    m_clock = &clock;
    m_queue = std::move(queue);
}

// The old step is cancelled before its handle is replaced, so at most one step waits at a time.
// With `now` the delay is zero, yet the step still goes through the main queue rather than being
// called from here.
void InjectionPrewarm::schedule(std::function<void()> step, bool now)
{
    if (m_step) m_step->cancel();
    m_scheduled = true;
    m_step = mainQueue().asyncAfter(now ? std::chrono::milliseconds(0) : kPrewarmPause, std::move(step), m_clock);
}

DispatchQueue &InjectionPrewarm::queue()
{
    // Made on first use, so a queue given through setEnvironment is taken as it is. After stop()
    // has dropped the queue, a further call here would make a new one.
    if (!m_queue) m_queue = std::make_shared<SerialQueue>("org.tamb.syntax.prewarm");
    return *m_queue;
}

void InjectionPrewarm::stop()
{
    if (m_step) m_step->cancel();
    m_step.reset();
    m_queue.reset();
}

std::optional<size_t> InjectionPrewarm::uncombinedBlocks(uint64_t blocksStamp) const
{
    // A count taken for another stamp reads as unknown, which is not the same as a known count of
    // 0: unknown makes needsInjectionPrewarm count again, 0 lets it skip the plain blocks.
    if (!m_uncombined || m_uncombined->blocksStamp != blocksStamp) return std::nullopt;
    return m_uncombined->count;
}

void TreeSitterHighlighter::setPrewarmEnvironment(Clock &clock, std::shared_ptr<DispatchQueue> queue)
{
    m_prewarm.setEnvironment(clock, std::move(queue));
}

// The key is that of a plain block, its own start and language. A combined group's tree is kept
// under "combined" and start 0, so it is not found this way.
bool TreeSitterHighlighter::hasInjectedTree(const InjectionBlock &block) const
{
    return m_injectedTrees.holds({std::string(), block.range.location, block.language, std::string()});
}

std::vector<DocumentFacts::CombinedGroupTree> TreeSitterHighlighter::combinedGroupTrees() const
{
    std::vector<DocumentFacts::CombinedGroupTree> groups;
    for (const auto &[key, entry] : m_injectedTrees.trees()) {
        // Plain and nested trees are passed over, as is a group entry that holds no tree. The
        // others go out with a copy of their tree, so the kept entry stays as it was.
        if (std::get<0>(key) != "combined" || !entry.tree) continue;
        groups.push_back({std::get<2>(key), entry.text, std::make_shared<SyntaxTree>(entry.tree.copy()), entry.locals, entry.localsCarry});
    }
    return groups;
}

void TreeSitterHighlighter::takeCombinedGroupTrees(std::vector<DocumentFacts::CombinedGroupTree> groups)
{
    // Only the group trees are filled in; the other facts keep their defaults, and installing goes
    // through the same call as a full set of facts.
    DocumentFacts facts;
    facts.combinedGroupTrees = std::move(groups);
    installDocumentFacts(std::move(facts));
}

bool TreeSitterHighlighter::needsInjectionPrewarm()
{
    auto view = m_view.lock();
    if (!view) return false;
    const int64_t length = view->text().length();
    // Building an injector never changes the block list, which only a new
    // tree replaces.
    const std::vector<InjectionBlock> &blocks = heldInjectionBlocks();
    std::optional<size_t> uncombined = m_prewarm.uncombinedBlocks(m_blockList.stamp());
    if (!uncombined) {
        // The count reads the whole list, so it is made once per block list and then found by its
        // stamp until that changes.
        m_prewarm.countBlocksRead(blocks.size());
        uncombined = static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), [](const InjectionBlock &block) { return !block.combined; }));
        m_prewarm.setUncombinedBlocks(m_blockList.stamp(), *uncombined);
    }
    if (*uncombined > 0) {
        makeBlocksShift();
        for (const InjectionBlock &block : blocks) {
            m_prewarm.countBlocksRead(1);
            // The filters here match those of prewarmNextInjection. If they differed, a step could
            // be scheduled that finds nothing to parse, or a block could be left without one.
            if (block.combined || block.range.length > kMaxOnDemandInjectedLength || block.range.end() > length) continue;
            const InjectedTreeKey key{std::string(), block.range.location, block.language, std::string()};
            // Kept and failed texts are ruled out before the injector is asked for, and the first
            // block that passes settles the answer, so the loop often ends early.
            if (m_injectedTrees.holds(key) || m_prewarm.failed(key)) continue;
            if (injectorFor(block.language)) return true;
        }
    }
    // A group's injector is asked for only when its turn comes: a group
    // without one ends the chain there.
    for (const auto &[language, group] : ensureCombinedGroups()) {
        const InjectedTreeKey key{"combined", 0, language, std::string()};
        if (static_cast<int64_t>(group.text.size()) <= kMaxOnDemandInjectedLength && !m_injectedTrees.holds(key) &&
            !m_prewarm.failed(key)) {
            return true;
        }
    }
    return false;
}

void TreeSitterHighlighter::scheduleInjectionPrewarm(bool now)
{
    // A step waiting for its pause is brought forward for a text a pass
    // left plain; a parse in flight is waited for.
    if ((m_prewarm.scheduled() && !(now && m_prewarm.stepWaiting())) || !m_language.query() || !m_tree) return;
    if (!needsInjectionPrewarm()) return;
    // Both numbers travel with the step and later with its parse. They are compared with the
    // current ones when the step fires and again when the tree comes back.
    const int64_t generation = m_schedule.generation();
    const uint64_t treeGeneration = m_tree.generation();
    // Held weakly, so a step that is still queued does not keep the highlighter's marker alive;
    // the step does nothing once the marker or the pointer in it is gone.
    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    m_prewarm.schedule(
        [alive, generation, treeGeneration] {
            auto strong = alive.lock();
            if (strong && *strong) (*strong)->injectionPrewarmFired(generation, treeGeneration);
        },
        now);
}

void TreeSitterHighlighter::injectionPrewarmFired(int64_t generation, uint64_t treeGeneration)
{
    // From here on no step waits, but the chain still counts as scheduled. A request with `now` is
    // therefore turned away until finished() is called.
    m_prewarm.stepDue();
    if (generation != m_schedule.generation() || treeGeneration != m_tree.generation()) {
        m_prewarm.finished();
        return;
    }
    if (isSmoothScrolling || isLiveColoring) {
        // This must come before scheduling again: scheduleInjectionPrewarm returns at once while
        // the chain counts as scheduled and no step is waiting.
        m_prewarm.finished();
        scheduleInjectionPrewarm();
        return;
    }
    prewarmNextInjection(generation, treeGeneration);
}

// Picks one text, parses it on the background queue and sends the result to
// storePrewarmedInjection. Plain blocks go first, by distance from the middle of the view;
// combined groups are looked at only when no plain block is left.
void TreeSitterHighlighter::prewarmNextInjection(int64_t generation, uint64_t treeGeneration)
{
    auto view = m_view.lock();
    if (!view) {
        m_prewarm.finished();
        return;
    }
    const TextSource &document = view->text();
    const int64_t length = document.length();
    const std::optional<TextRange> visible = view->visibleTextRange();
    // With no visible range the centre is 0, so the blocks nearest the start of the text come
    // first.
    const int64_t centre = visible ? visible->location + visible->length / 2 : 0;

    std::optional<InjectedTreeKey> key;
    const Injector *injector = nullptr;
    std::u16string text;
    const InjectionBlock *nearest = nullptr;
    const Injector *nearestInjector = nullptr;
    int64_t nearestDistance = 0;
    // Blocks in a row mostly share a language: its injector is looked up
    // once per run.
    const std::string *lastLanguage = nullptr;
    const Injector *lastInjector = nullptr;
    for (const InjectionBlock &block : ensureInjectionBlocks()) {
        if (block.combined || block.range.length > kMaxOnDemandInjectedLength || block.range.end() > length) continue;
        // Measured from middle to middle: a block at 100 of length 40 with the centre at 500 is
        // |120 - 500| = 380 away.
        const int64_t distance = std::abs(block.range.location + block.range.length / 2 - centre);
        // Tested before the key is built and the injector looked up, as it is the cheaper check.
        // At equal distance the earlier block stays.
        if (nearest && distance >= nearestDistance) continue;
        const InjectedTreeKey blockKey{std::string(), block.range.location, block.language, std::string()};
        if (m_injectedTrees.holds(blockKey) || m_prewarm.failed(blockKey)) continue;
        if (!lastLanguage || *lastLanguage != block.language) {
            lastLanguage = &block.language;
            lastInjector = injectorFor(block.language);
        }
        const Injector *blockInjector = lastInjector;
        // A block without an injector is passed over without becoming the nearest, so it cannot
        // hold up those farther away.
        if (!blockInjector) continue;
        if (!nearest || distance < nearestDistance) {
            nearest = &block;
            nearestInjector = blockInjector;
            nearestDistance = distance;
        }
    }
    if (nearest) {
        key = InjectedTreeKey{std::string(), nearest->range.location, nearest->language, std::string()};
        injector = nearestInjector;
        text = injectedText(document, nearest->range, m_language.id(), *nearest);
    } else {
        for (const auto &[language, group] : ensureCombinedGroups()) {
            const InjectedTreeKey groupKey{"combined", 0, language, std::string()};
            if (static_cast<int64_t>(group.text.size()) > kMaxOnDemandInjectedLength || m_injectedTrees.holds(groupKey) ||
                m_prewarm.failed(groupKey)) {
                continue;
            }
            const Injector *groupInjector = injectorFor(language);
            // Unlike the check in needsInjectionPrewarm, this one asks for the injector, and a
            // group without one gives way to the next group.
            if (!groupInjector) continue;
            key = groupKey;
            injector = groupInjector;
            text = group.text;
            break;
        }
    }
    if (!key) {
        m_prewarm.finished();
        return;
    }

    std::weak_ptr<TreeSitterHighlighter *> alive = m_alive;
    // Everything the parse needs goes by value; the parser is its own, never
    // the injector's, which the main thread keeps using.
    m_prewarm.queue().async([alive, grammar = injector->language, localsQuery = injector->localsQuery, text = std::move(text),
                           generation, treeGeneration, key = *key]() mutable {
        // The closure sent back to the main queue is not mutable, so the tree and the locations it
        // moves out are reached through pointers.
        auto tree = std::make_shared<SyntaxTree>();
        TSParser *parser = ts_parser_new();
        // If the grammar is refused the tree stays empty, and the result is noted as failed on the
        // main thread like a parse that gave nothing.
        if (ts_parser_set_language(parser, grammar)) {
            *tree = SyntaxTree(ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                                static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE));
        }
        ts_parser_delete(parser);
        auto locals = std::make_shared<LocationSet>();
        if (*tree && localsQuery) {
            U16TextSource source(text);
            *locals = computeLocals(localsQuery, tree->get(), source).locations;
        }
        // The text travels back with the tree, since the kept entry holds both: the tree's
        // positions mean something only against the text it was parsed from.
        mainQueue().async([alive, tree, locals, text = std::move(text), generation, treeGeneration, key] {
            auto strong = alive.lock();
            if (!strong || !*strong) return;
            (*strong)->storePrewarmedInjection(std::move(*tree), generation, treeGeneration, key, text, std::move(*locals));
        });
    });
}

void TreeSitterHighlighter::storePrewarmedInjection(SyntaxTree tree, int64_t generation, uint64_t treeGeneration,
                                                    const InjectedTreeKey &key, std::u16string text, LocationSet locals)
{
    m_prewarm.finished();
    // A result for an older parse belongs to an older text: dropped, and the
    // chain ends; the next full pass starts it again.
    if (generation != m_schedule.generation() || treeGeneration != m_tree.generation()) return;
    // A failed key is skipped by later choices; without this the chain would pick the same text
    // again and again.
    if (!tree) {
        m_prewarm.noteFailed(key);
    } else if (!m_injectedTrees.holds(key)) {
        InjectedTree entry;
        entry.tree = std::move(tree);
        entry.text = std::move(text);
        entry.locals = std::move(locals);
        m_injectedTrees.add(key, std::move(entry));
    }
    // What a text's first colouring left plain is coloured now, from the
    // trees kept (what the background has not parsed yet is parsed here).
    if (std::optional<TextRange> plain = m_firstScreen.takeLeftPlain()) {
        auto view = m_view.lock();
        const int64_t length = view ? view->text().length() : 0;
        // Cut to the present text: a plain range from 100 to 400 in a text of length 250 is
        // coloured from 100 to 250. With the view gone the length is 0 and nothing is coloured.
        const int64_t end = std::min<int64_t>(plain->end(), length);
        if (end > plain->location) colorRange({plain->location, static_cast<std::ptrdiff_t>(end - plain->location)}, false);
    }
    // Comes after the colouring, which may itself have kept trees, so the next choice leaves those
    // out. It can take effect only because finished() was called above.
    scheduleInjectionPrewarm();
}

} // namespace tamb::syntax
