#include "syntax/BackgroundParser.h"

#include "syntax/ColouringRecord.h"
#include "syntax/ParseBudget.h"
#include "syntax/TextPositions.h"

#include "foundation/Dispatch.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

namespace tamb::syntax {

struct BackgroundParser::Shared {
    TSParser *parser = ts_parser_new();
    // The newest submission: a parse under way stops once it is overtaken.
    std::atomic<int64_t> latestGen = 0;
    std::atomic<int64_t> released = 0;
    ~Shared() { ts_parser_delete(parser); }
};

BackgroundParser::BackgroundParser()
    : m_shared(std::make_shared<Shared>())
    // Whole texts' parses: on a busy machine the window's frames go first.
    , m_queue(std::make_unique<SerialQueue>("org.tamb.treesitter.parse", WorkerPriority::belowWindow))
{
}

BackgroundParser::~BackgroundParser()
{
    // The queue finishes what is queued (completions find their owner gone),
    // then the parser goes with the last holder of the shared state.
    m_queue.reset();
}

void BackgroundParser::release(SyntaxTree tree, bool returnMemory)
{
    if (!tree) return;
    // Tree-sitter counts its shared nodes atomically, so a tree is freed on
    // any thread while its successors are read on another.
    auto held = std::make_shared<SyntaxTree>(std::move(tree));
    std::shared_ptr<Shared> shared = m_shared;
    m_queue->async([held, shared, returnMemory] {
        held->reset();
        ++shared->released;
        // The nodes were spread over the heaps of the threads that parsed
        // them; their pages stay with the process until trimmed.
        if (returnMemory) malloc_trim(0);
    });
}

void BackgroundParser::release(LocalsOutcome outcome)
{
    auto held = std::make_shared<LocalsOutcome>(std::move(outcome));
    m_queue->async([held] { *held = LocalsOutcome(); });
}

int64_t BackgroundParser::releasedTrees() const { return m_shared->released; }

void BackgroundParser::setLanguage(const TSLanguage *language)
{
    std::shared_ptr<Shared> shared = m_shared;
    m_queue->async([shared, language] {
        // A refused grammar leaves the parser without a language; its
        // parses then give no tree.
        (void)ts_parser_set_language(shared->parser, language);
    });
}

void BackgroundParser::parse(std::u16string text, Compute compute, Completion completion)
{
    parse(std::make_shared<const OwnedU16TextSource>(std::move(text)), std::move(compute), std::move(completion));
}

void BackgroundParser::parse(std::shared_ptr<const TextSource> text, Compute compute, Completion completion)
{
    parse(std::move(text), SyntaxTree(), std::move(compute), std::move(completion));
}

void BackgroundParser::parse(std::shared_ptr<const TextSource> text, SyntaxTree edited, Compute compute, Completion completion,
                             std::optional<TextRange> window)
{
    const int64_t generation = ++m_shared->latestGen;
    std::shared_ptr<Shared> shared = m_shared;
    auto old = std::make_shared<SyntaxTree>(std::move(edited));
    m_queue->async([shared, generation, old, text = std::move(text), compute = std::move(compute),
                    completion = std::move(completion), window, document = m_document]() mutable {
        // The edited tree goes here, on the parser's queue, however this ends.
        SyntaxTree edited = std::move(*old);
        if (shared->latestGen != generation) return;
        const ColouringScope recorded(document);
        const int64_t length = text->length();
        ChunkReader reader{text.get(), length, 16384, {}};
        ts_parser_reset(shared->parser);
        std::optional<TSRange> included;
        if (window) {
            // The rows of its ends are counted here, off the main thread.
            const int64_t start = std::clamp<int64_t>(window->location, 0, length);
            const int64_t end = std::clamp<int64_t>(window->end(), start, length);
            included = TSRange{treePoint(start, *text), treePoint(end, *text), byteOffset(start), byteOffset(end)};
        }
        (void)ts_parser_set_included_ranges(shared->parser, included ? &*included : nullptr, included ? 1 : 0);
        SyntaxTree tree(parseUnlessOvertaken(shared->parser, edited.get(), reader.input(), shared->latestGen, generation));
        // A reparse keeps the form of the tree it started from.
        if (tree && !edited && static_cast<size_t>(length) >= kSettleReparseLength) {
            // A tree straight from a full parse holds its tokens in other
            // parse states than a reparse gives them, so the first keystroke
            // after it would parse every statement again, on the main
            // thread. One reparse over an empty edit here settles the tree
            // into the form every later reparse keeps; the tree is the same.
            TSInputEdit nothing{};
            ts_tree_edit(tree.get(), &nothing);
            SyntaxTree settled(parseUnlessOvertaken(shared->parser, tree.get(), reader.input(), shared->latestGen, generation));
            if (settled) tree = std::move(settled);
        }
        // Overtaken while parsing: the newer text's parse delivers instead.
        if (shared->latestGen != generation) return;
        std::optional<LocalsOutcome> locals;
        if (tree) {
            locals = compute ? compute(tree.get(), *text) : LocalsOutcome();
            locals->window = included;
        }
        // The text goes here, on the parser's queue, not with the answer.
        text.reset();
        auto delivered = std::make_shared<SyntaxTree>(std::move(tree));
        mainQueue().async([delivered, locals = std::move(locals), completion = std::move(completion)]() mutable {
            completion(std::move(*delivered), std::move(locals));
        });
    });
}

void BackgroundParser::waitUntilIdleBlocking()
{
    m_queue->waitUntilIdleBlocking();
}

} // namespace tamb::syntax
