#pragma once

#include "WordloomTextView/base/LargeMemory.h"
#include "WordloomTextView/base/TextRange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace wordloom {

// How a line storage makes a line's payload. A payload type whose value is
// costly (a heap object per line) can leave it empty when lines are built
// in bulk and make it here on first use, so a large document costs only its
// nodes until its lines are looked at.
template <typename Data>
struct TextLineStorageData {
    static void materialize(Data &) {}
};

// The ordered store of lines: one node per line in a red-black tree whose
// in-order sequence is the document order. Every node keeps the sums of its
// left subtree (length, height, count), so the start offset, top y and index
// of a line follow from one descent: finding the line of an offset, of an
// index or of a y position costs O(log n), as do insert, delete and update.
//
// The storage knows nothing of text: callers say what changed (a line
// inserted at an offset, removed, or grown by a delta) and keep the lengths
// in step with their text. The same type holds the document's lines and each
// line's wrapped fragments. Nodes live in blocks owned by the storage (a bulk
// build makes one block, in document order), not one heap object each.
//
// A uniform bulk build (a file just opened: every line the estimated height,
// no payload yet) does not make a node per line: one node stands for a run
// of consecutive lines whose starts sit in one array of 32-bit offsets, so a
// line costs a few bytes until it is looked at. Looking a line up, or
// changing it, first gives it a node of its own (the run is cut around it,
// O(log n)); to every caller a run is indistinguishable from its lines.
// Main thread only; no locks.
template <typename Data>
class TextLineStorage {
public:
    enum class Color : std::uint8_t { red, black };

    struct Node {
        TextOffset length = 0;
        double height = 0;
        Data data{};
        TextOffset leftSubtreeOffset = 0;
        double leftSubtreeHeight = 0;
        Node *left = nullptr;   // owned
        Node *right = nullptr;  // owned
        Node *parent = nullptr; // not owned
        // Beside the colour, in one word: a document has far fewer than 2^31
        // lines.
        std::int32_t leftSubtreeCount = 0;
        Color color = Color::black;
        // More than one for a run of lines from a uniform bulk build; the
        // run's starts are the storage's run offsets from runFirst on.
        std::int32_t lines = 1;
        std::uint32_t runFirst = 0;

        Node(TextOffset length, Data data, double height) : length(length), height(height), data(std::move(data)) {}

        Node *sibling() const
        {
            if (!parent)
                return nullptr;
            return parent->left == this ? parent->right : parent->left;
        }
        Node *minimum()
        {
            Node *node = this;
            while (node->left)
                node = node->left;
            return node;
        }
    };

    struct TextLinePosition {
        Data data{};
        TextRange range;  // location: first unit of the line; length: the line's length
        double yPos = 0;  // sum of the heights of all earlier lines
        double height = 0;
        TextOffset index = 0;
    };

    struct BuildItem {
        Data data{};
        TextOffset length = 0;
        std::optional<double> height; // absent: the estimated line height
    };

    TextLineStorage() = default;
    ~TextLineStorage() { removeAll(); }
    TextLineStorage(const TextLineStorage &) = delete;
    TextLineStorage &operator=(const TextLineStorage &) = delete;
    TextLineStorage(TextLineStorage &&other) noexcept { swap(other); }
    TextLineStorage &operator=(TextLineStorage &&other) noexcept
    {
        if (this != &other) {
            removeAll();
            swap(other);
        }
        return *this;
    }

    TextOffset length() const { return m_length; }
    TextOffset count() const { return m_count; }
    double height() const { return m_height; }
    // Sets the number only.
    void setHeight(double height)
    {
        m_height = height;
        ++m_changes;
    }
    // Grows by one with every change of a line's place, length or height,
    // so a caller can tell whether what it computed from the lines still
    // stands.
    std::uint64_t changes() const { return m_changes; }
    bool isEmpty() const { return m_count == 0; }
    const Node *root() const { return m_root; }

    // --- Searches ---

    // The line containing `offset`. An offset at the end of a line finds the
    // next line; the total length finds nothing unless an empty last line
    // starts there.
    std::optional<TextLinePosition> getLine(TextOffset offset) const
    {
        const auto found = search(offset);
        return found ? std::optional(position(*found)) : std::nullopt;
    }
    std::optional<TextLinePosition> getLineAtIndex(TextOffset index) const
    {
        const auto found = searchIndex(index);
        return found ? std::optional(position(*found)) : std::nullopt;
    }
    // The line spanning `y`; the last line when y is not below the total
    // height (NaN included); a boundary belongs to the lower line.
    std::optional<TextLinePosition> getLineAtPosition(double y) const
    {
        if (!(y < m_height))
            return last();
        Node *node = m_root;
        if (!node)
            return std::nullopt;
        NodePosition current{node, node->leftSubtreeHeight, node->leftSubtreeOffset, node->leftSubtreeCount};
        while (current.node) {
            Node *n = current.node;
            if (current.yPos <= y && y < current.yPos + n->height) {
                if (n->lines > 1)
                    current.line = runLineAtY(current, y);
                return position(current);
            }
            if (y < current.yPos) {
                if (!stepLeft(current))
                    return std::nullopt;
            } else if (!stepRight(current)) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    std::optional<TextLinePosition> first() const { return m_count == 0 ? std::nullopt : getLineAtIndex(0); }
    // The payload of the line with `index`, for callers that keep mutable
    // values in the tree; null when there is no such line.
    Data *mutableDataAtIndex(TextOffset index)
    {
        const auto found = searchIndex(index);
        if (!found)
            return nullptr;
        Node *node = isolate(*found).node;
        TextLineStorageData<Data>::materialize(node->data);
        return &node->data;
    }
    std::optional<TextLinePosition> last() const { return m_count == 0 ? std::nullopt : getLineAtIndex(m_count - 1); }
    // Every line's payload in document order, in one walk of the tree (the
    // lines of a run share their node's payload, as made). O(n), where
    // visiting by index costs a descent a line.
    template <typename Visit>
    void forEachData(Visit &&visit) const
    {
        for (Node *node = m_root ? m_root->minimum() : nullptr; node;) {
            for (std::int32_t line = 0; line < node->lines; ++line)
                visit(std::as_const(node->data));
            if (node->right) {
                node = node->right->minimum();
                continue;
            }
            while (isRightChild(node))
                node = node->parent;
            node = node->parent;
        }
    }
    // How many lookups by index the storage has made, for tests that check
    // a walk does not make one a line.
    std::size_t indexSearches() const { return m_indexSearches; }

    // --- Changes ---

    // Adds a line at the position of `offset`: after every line starting
    // before it and before every line starting at or after it. The line that
    // contains `offset` is not shortened; the caller keeps lengths right.
    void insert(Data line, TextOffset atOffset, TextOffset length, double height)
    {
        ++m_changes;
        if (m_runs > 0) {
            // The new line goes between two lines: the run holding the line
            // at the offset is cut there first.
            const auto holder = atOffset < m_length ? search(atOffset) : lastNode();
            if (holder)
                isolate(*holder);
        }
        Node *node = m_pool.make(length, std::move(line), height);
        if (!m_root) {
            m_root = node;
        } else {
            node->color = Color::red;
            Node *current = m_root;
            TextOffset start = current->leftSubtreeOffset;
            while (true) {
                if (start < atOffset) {
                    if (!current->right) {
                        current->right = node;
                        break;
                    }
                    start += current->length + current->right->leftSubtreeOffset;
                    current = current->right;
                } else {
                    if (!current->left) {
                        current->left = node;
                        break;
                    }
                    start += current->left->leftSubtreeOffset - current->leftSubtreeOffset;
                    current = current->left;
                }
            }
            node->parent = current;
            metaFixup(node, length, height, 1);
            insertFixup(node);
        }
        ++m_count;
        m_length += length;
        m_height += height;
    }

    // Removes the line containing `offset`. With fewer than two lines it
    // empties the storage, whatever the offset.
    void deleteLine(TextOffset offset)
    {
        ++m_changes;
        if (m_count < 2) {
            removeAll();
            return;
        }
        const auto found = search(offset);
        if (!found)
            return;
        Node *node = isolate(*found).node;
        --m_count;
        m_length -= node->length;
        m_height -= node->height;
        deleteNode(node);
    }

    // Adds `delta` to the length and `deltaHeight` to the height of the line
    // containing `offset` (the last line when it equals the total length).
    void update(TextOffset offset, TextOffset delta, double deltaHeight)
    {
        ++m_changes;
        const auto found = offset == m_length ? lastNode() : search(offset);
        if (!found)
            return;
        Node *node = isolate(*found).node;
        m_length += delta;
        m_height += deltaHeight;
        node->length += delta;
        node->height += deltaHeight;
        metaFixup(node, delta, deltaHeight, 0);
    }

    void removeAll()
    {
        ++m_changes;
        freeSubtree(m_root);
        m_pool.release();
        m_runStarts.clear();
        m_runStarts.shrink_to_fit();
        m_runs = 0;
        m_root = nullptr;
        m_length = 0;
        m_count = 0;
        m_height = 0;
    }

    // Replaces the content by `items`, in order, as a balanced tree built in
    // linear time. The colouring makes a valid red-black tree for every
    // count: the nodes of the deepest level are red, all others black, and
    // a lone root is black.
    void build(std::vector<BuildItem> items, double estimatedLineHeight)
    {
        buildFrom(items.size(), [&](std::size_t i, Node *slot) {
            BuildItem &item = items[i];
            return new (slot) Node(item.length, std::move(item.data), item.height.value_or(estimatedLineHeight));
        });
    }

    // The same, for lines of `lengths` that all have `height` and an empty
    // payload (made on first use): runs of up to `runLines` lines share a
    // node until a line is looked at (1: a node per line).
    void buildUniform(const std::vector<TextOffset> &lengths, double height, std::size_t runLines = defaultRunLines)
    {
        TextOffset total = 0;
        for (const TextOffset length : lengths)
            total += length;
        if (runLines <= 1 || lengths.size() < 2 || total >= TextOffset(UINT32_MAX) || !(height > 0)) {
            buildFrom(lengths.size(), [&](std::size_t i, Node *slot) { return new (slot) Node(lengths[i], Data{}, height); });
            return;
        }
        LargeVector<std::uint32_t> starts;
        starts.reserve(lengths.size() + 1);
        std::uint32_t start = 0;
        for (const TextOffset length : lengths) {
            starts.push_back(start);
            start += std::uint32_t(length);
        }
        starts.push_back(start);
        buildRuns(std::move(starts), height, runLines);
    }

    // Lines of uniform `height` given by their `starts` (ascending from 0,
    // with the total length as a last entry), in runs of up to `runLines`.
    void buildRuns(LargeVector<std::uint32_t> starts, double height, std::size_t runLines = defaultRunLines)
    {
        removeAll();
        if (starts.size() < 2)
            return;
        // A line's band inside a run is found by dividing by the height.
        if (!(height > 0))
            runLines = 1;
        runLines = std::max<std::size_t>(runLines, 1);
        const std::size_t lineCount = starts.size() - 1;
        const std::size_t runCount = (lineCount + runLines - 1) / runLines;
        buildFrom(runCount, [&](std::size_t i, Node *slot) {
            const std::size_t first = i * runLines;
            const std::size_t lines = std::min(runLines, lineCount - first);
            Node *node = new (slot) Node(TextOffset(starts[first + lines] - starts[first]), Data{}, height * double(lines));
            node->lines = std::int32_t(lines);
            node->runFirst = std::uint32_t(first);
            return node;
        });
        m_count = TextOffset(lineCount);
        m_runs = runLines > 1 ? runCount - (lineCount % runLines == 1 ? 1 : 0) : 0;
        if (m_runs > 0) {
            m_runStarts = std::move(starts);
            m_runHeight = height;
        }
    }

    // Lines per run of a uniform bulk build: the binary search inside a run
    // takes seven steps over two cache lines, and a line costs its start
    // and a sixteenth of a node (a 100 MB file of short lines holds 2.8
    // million; at 32 a run, their nodes took 7 MB).
    static constexpr std::size_t defaultRunLines = 128;

    // --- Iteration ---

    class Iterator;
    class RangeIterator;
    class YIterator;

    // All lines from the first, stopping at the line that reaches the end of
    // the text (a zero-length last line is not visited).
    Iterator lines() const { return Iterator(this); }
    // The lines touching `range`: the line containing its start first, the
    // last one the first line that reaches its end.
    RangeIterator linesInRange(TextRange range) const { return RangeIterator(this, range); }
    // The lines from the one at `minY` while their top lies above `maxY`;
    // the first is yielded even when minY >= maxY.
    YIterator linesStartingAt(double minY, double maxY) const { return YIterator(this, minY, maxY); }

private:
    // Where a node starts; `line` is the line within a run.
    struct NodePosition {
        Node *node;
        double yPos;
        TextOffset textPos;
        TextOffset index;
        TextOffset line = 0;
    };

    struct BuildResult {
        Node *node = nullptr;
        TextOffset length = 0;
        double height = 0;
        TextOffset count = 0;
    };

    // Node memory: blocks of slots, the freed slots kept on a list for
    // reuse. A bulk build takes one block of exactly its size.
    class NodePool {
    public:
        NodePool() = default;
        NodePool(const NodePool &) = delete;
        NodePool &operator=(const NodePool &) = delete;
        ~NodePool() { release(); }

        Node *make(TextOffset length, Data data, double height)
        {
            return new (slot()) Node(length, std::move(data), height);
        }
        void destroy(Node *node)
        {
            node->~Node();
            m_free = new (static_cast<void *>(node)) FreeSlot{m_free};
        }
        // A fresh block of `count` slots, in order (a large one, for a
        // large file's lines built at once, on huge pages).
        Node *takeBlock(std::size_t count)
        {
            const std::size_t bytes = sizeof(Node) * count;
            m_blocks.reserve(m_blocks.size() + 1);
            Node *block = static_cast<Node *>(allocateLarge(bytes));
            m_blocks.push_back({block, bytes});
            m_capacity += count;
            return block;
        }
        // Frees every block; the nodes must have been destroyed.
        void release()
        {
            for (const auto &[block, bytes] : m_blocks)
                freeLarge(block, bytes);
            m_blocks.clear();
            m_free = nullptr;
            m_next = m_end = nullptr;
            m_capacity = 0;
        }
        void swap(NodePool &other) noexcept
        {
            std::swap(m_blocks, other.m_blocks);
            std::swap(m_free, other.m_free);
            std::swap(m_next, other.m_next);
            std::swap(m_end, other.m_end);
            std::swap(m_capacity, other.m_capacity);
        }

    private:
        struct FreeSlot {
            FreeSlot *next;
        };
        static_assert(sizeof(Node) >= sizeof(FreeSlot));

        void *slot()
        {
            if (m_free) {
                FreeSlot *free = m_free;
                m_free = free->next;
                free->~FreeSlot();
                return free;
            }
            if (m_next == m_end) {
                // Small storages (a line's fragments) stay small; large ones
                // grow in blocks of a few hundred kilobytes.
                const std::size_t count = std::clamp<std::size_t>(m_capacity, 4, 4096);
                m_next = takeBlock(count);
                m_end = m_next + count;
            }
            return m_next++;
        }

        std::vector<std::pair<Node *, std::size_t>> m_blocks;
        FreeSlot *m_free = nullptr;
        Node *m_next = nullptr;
        Node *m_end = nullptr;
        std::size_t m_capacity = 0;
    };

    void freeSubtree(Node *node)
    {
        // Recursion depth is the tree's height, O(log n).
        if (!node)
            return;
        freeSubtree(node->left);
        freeSubtree(node->right);
        node->~Node();
    }

    // Builds a balanced tree of `count` nodes made by `make(index, slot)`,
    // each node in the slot of its index in one block, so that document
    // order is memory order.
    template <typename Make>
    void buildFrom(std::size_t count, Make &&make)
    {
        removeAll();
        if (count == 0)
            return;
        int deepest = 0;
        for (std::size_t n = count; n > 1; n /= 2)
            ++deepest;
        Node *block = m_pool.takeBlock(count);
        const BuildResult result = buildRange(block, make, 0, count, nullptr, 0, deepest);
        m_root = result.node;
        m_root->color = Color::black;
        m_count = result.count;
    }

    void swap(TextLineStorage &other) noexcept
    {
        m_pool.swap(other.m_pool);
        std::swap(m_root, other.m_root);
        std::swap(m_length, other.m_length);
        std::swap(m_count, other.m_count);
        std::swap(m_height, other.m_height);
        std::swap(m_runStarts, other.m_runStarts);
        std::swap(m_runHeight, other.m_runHeight);
        std::swap(m_runs, other.m_runs);
    }

    // A line found by a search is handed out with its own node, so that its
    // payload has somewhere to live: a look-up may cut a run, which changes
    // no line's range, height or index (logically const).
    TextLinePosition position(const NodePosition &found) const
    {
        const NodePosition p = const_cast<TextLineStorage *>(this)->isolate(found);
        TextLineStorageData<Data>::materialize(p.node->data);
        return {p.node->data, {p.textPos, p.node->length}, p.yPos, p.node->height, p.index};
    }

    // The line of a run whose start is at or before `offset` (inside the run).
    TextOffset runLineAtOffset(const NodePosition &p, TextOffset offset) const
    {
        const Node *node = p.node;
        const std::uint32_t *first = m_runStarts.data() + node->runFirst;
        const std::uint32_t target = first[0] + std::uint32_t(offset - p.textPos);
        const std::uint32_t *found = std::upper_bound(first, first + node->lines, target);
        return TextOffset(found - first) - 1;
    }
    // The line of a run whose band [top, top + height) holds `y`.
    TextOffset runLineAtY(const NodePosition &p, double y) const
    {
        const TextOffset last = p.node->lines - 1;
        auto line = TextOffset(std::floor((y - p.yPos) / m_runHeight));
        line = std::clamp<TextOffset>(line, 0, last);
        while (line > 0 && y < p.yPos + m_runHeight * double(line))
            --line;
        while (line < last && !(y < p.yPos + m_runHeight * double(line + 1)))
            ++line;
        return line;
    }

    Node *makeRun(std::uint32_t first, std::int32_t lines)
    {
        Node *node = m_pool.make(TextOffset(m_runStarts[first + std::uint32_t(lines)] - m_runStarts[first]), Data{},
                                 m_runHeight * double(lines));
        node->lines = lines;
        node->runFirst = first;
        return node;
    }

    // Gives the line `p.line` of a run a node of its own: the run node
    // becomes that line, and the lines before and after it become runs of
    // their own beside it. Returns where the line's node starts.
    NodePosition isolate(const NodePosition &p)
    {
        Node *node = p.node;
        if (node->lines <= 1)
            return p;
        const std::int32_t line = std::int32_t(p.line);
        const std::int32_t before = line;
        const std::int32_t after = node->lines - line - 1;
        const std::uint32_t first = node->runFirst;
        const std::uint32_t own = first + std::uint32_t(line);
        const TextOffset length = TextOffset(m_runStarts[own + 1] - m_runStarts[own]);
        const double height = m_runHeight;
        const TextOffset deltaLength = length - node->length;
        const double deltaHeight = height - node->height;
        const std::int32_t deltaLines = 1 - node->lines;
        node->length = length;
        node->height = height;
        node->lines = 1;
        node->runFirst = 0;
        m_length += deltaLength;
        m_height += deltaHeight;
        m_count += deltaLines;
        metaFixup(node, deltaLength, deltaHeight, deltaLines);
        if (before > 0)
            insertBeside(node, makeRun(first, before), true);
        if (after > 0)
            insertBeside(node, makeRun(own + 1, after), false);
        m_runs = m_runs - 1 + (before > 1 ? 1 : 0) + (after > 1 ? 1 : 0);
        if (m_runs == 0) {
            m_runStarts.clear();
            m_runStarts.shrink_to_fit();
        }
        // Rotations may have moved the node: find it again from the root.
        return *searchIndex(p.index + p.line);
    }

    // Links `fresh` (not yet counted) right before or after `anchor` in
    // document order and rebalances.
    void insertBeside(Node *anchor, Node *fresh, bool before)
    {
        fresh->color = Color::red;
        Node *parent = anchor;
        if (before) {
            if (parent->left) {
                parent = parent->left;
                while (parent->right)
                    parent = parent->right;
                parent->right = fresh;
            } else {
                parent->left = fresh;
            }
        } else {
            if (parent->right) {
                parent = parent->right;
                while (parent->left)
                    parent = parent->left;
                parent->left = fresh;
            } else {
                parent->right = fresh;
            }
        }
        fresh->parent = parent;
        metaFixup(fresh, fresh->length, fresh->height, fresh->lines);
        insertFixup(fresh);
        m_length += fresh->length;
        m_height += fresh->height;
        m_count += fresh->lines;
    }

    static bool stepLeft(NodePosition &p)
    {
        Node *child = p.node->left;
        if (!child)
            return false;
        p.textPos += child->leftSubtreeOffset - p.node->leftSubtreeOffset;
        p.yPos += child->leftSubtreeHeight - p.node->leftSubtreeHeight;
        p.index += child->leftSubtreeCount - p.node->leftSubtreeCount;
        p.node = child;
        return true;
    }
    static bool stepRight(NodePosition &p)
    {
        Node *child = p.node->right;
        if (!child)
            return false;
        p.textPos += p.node->length + child->leftSubtreeOffset;
        p.yPos += p.node->height + child->leftSubtreeHeight;
        p.index += p.node->lines + child->leftSubtreeCount;
        p.node = child;
        return true;
    }
    NodePosition rootPosition() const
    {
        return {m_root, m_root->leftSubtreeHeight, m_root->leftSubtreeOffset, m_root->leftSubtreeCount};
    }

    std::optional<NodePosition> search(TextOffset offset) const
    {
        if (!m_root || offset < 0)
            return std::nullopt;
        NodePosition p = rootPosition();
        while (true) {
            if (offset == p.textPos)
                return p;
            if (offset < p.textPos) {
                if (!stepLeft(p))
                    return std::nullopt;
            } else if (offset < p.textPos + p.node->length) {
                if (p.node->lines > 1)
                    p.line = runLineAtOffset(p, offset);
                return p;
            } else if (!stepRight(p)) {
                // An empty last line starts at the very end.
                if (p.node->lines > 1 && offset == p.textPos + p.node->length &&
                    m_runStarts[p.node->runFirst + std::uint32_t(p.node->lines) - 1] == m_runStarts[p.node->runFirst + std::uint32_t(p.node->lines)]) {
                    p.line = p.node->lines - 1;
                    return p;
                }
                return std::nullopt;
            }
        }
    }

    std::optional<NodePosition> searchIndex(TextOffset index) const
    {
        ++m_indexSearches;
        if (!m_root || index < 0 || index >= m_count)
            return std::nullopt;
        NodePosition p = rootPosition();
        while (index < p.index || index >= p.index + p.node->lines) {
            if (!(index < p.index ? stepLeft(p) : stepRight(p)))
                return std::nullopt;
        }
        p.line = index - p.index;
        return p;
    }

    std::optional<NodePosition> lastNode() const { return searchIndex(m_count - 1); }

    static bool isLeftChild(const Node *node) { return node->parent && node->parent->left == node; }
    static bool isRightChild(const Node *node) { return node->parent && node->parent->right == node; }
    static bool isRed(const Node *node) { return node && node->color == Color::red; }

    // Adds the deltas to every ancestor whose left subtree holds `node`.
    void metaFixup(Node *node, TextOffset delta, double deltaHeight, std::int32_t deltaLines)
    {
        if (!node->parent || !m_root)
            return;
        Node *current = node;
        while (current->parent && current != m_root) {
            if (isLeftChild(current)) {
                Node *parent = current->parent;
                parent->leftSubtreeOffset += delta;
                parent->leftSubtreeHeight += deltaHeight;
                parent->leftSubtreeCount += deltaLines;
            }
            current = current->parent;
        }
    }

    void replaceInParent(Node *node, Node *replacement)
    {
        if (!node->parent)
            m_root = replacement;
        else if (node->parent->left == node)
            node->parent->left = replacement;
        else
            node->parent->right = replacement;
        if (replacement)
            replacement->parent = node->parent;
    }

    void leftRotate(Node *node)
    {
        Node *right = node->right;
        if (!right)
            return;
        right->leftSubtreeOffset += node->leftSubtreeOffset + node->length;
        right->leftSubtreeHeight += node->leftSubtreeHeight + node->height;
        right->leftSubtreeCount += node->leftSubtreeCount + node->lines;
        node->right = right->left;
        if (node->right)
            node->right->parent = node;
        replaceInParent(node, right);
        right->left = node;
        node->parent = right;
    }

    void rightRotate(Node *node)
    {
        Node *left = node->left;
        if (!left)
            return;
        // The node's new left subtree is the old left child's right subtree,
        // whose sums are the old left sums less the child and its own left.
        node->leftSubtreeOffset -= left->leftSubtreeOffset + left->length;
        node->leftSubtreeHeight -= left->leftSubtreeHeight + left->height;
        node->leftSubtreeCount -= left->leftSubtreeCount + left->lines;
        node->left = left->right;
        if (node->left)
            node->left->parent = node;
        replaceInParent(node, left);
        left->right = node;
        node->parent = left;
    }

    // The fixups are written once for a node on the left of its parent and
    // mirrored by `right`: the child on that side, and the rotation that
    // lifts the child on the other side.
    static Node *&child(Node *node, bool right) { return right ? node->right : node->left; }
    void rotate(Node *node, bool toLeft) { toLeft ? leftRotate(node) : rightRotate(node); }

    void insertFixup(Node *node)
    {
        while (node != m_root && isRed(node->parent)) {
            Node *parent = node->parent;
            Node *grandparent = parent->parent;
            if (!grandparent)
                break; // a red root; coloured black below
            // The parent on the left: the uncle on the right, and the
            // rotations mirrored otherwise.
            const bool onLeft = parent == grandparent->left;
            Node *uncle = child(grandparent, onLeft);
            if (isRed(uncle)) {
                parent->color = Color::black;
                uncle->color = Color::black;
                grandparent->color = Color::red;
                node = grandparent;
            } else {
                if (node == child(parent, onLeft)) {
                    node = parent;
                    rotate(node, onLeft);
                }
                node->parent->color = Color::black;
                node->parent->parent->color = Color::red;
                rotate(node->parent->parent, !onLeft);
            }
        }
        m_root->color = Color::black;
    }

    void deleteNode(Node *z)
    {
        metaFixup(z, -z->length, -z->height, -z->lines);
        Color removedColor = z->color;
        Node *x = nullptr;
        Node *xParent = nullptr;
        if (!z->left) {
            x = z->right;
            xParent = z->parent;
            replaceInParent(z, z->right);
        } else if (!z->right) {
            x = z->left;
            xParent = z->parent;
            replaceInParent(z, z->left);
        } else {
            Node *y = z->right->minimum();
            metaFixup(y, -y->length, -y->height, -y->lines);
            removedColor = y->color;
            x = y->right;
            if (y->parent == z) {
                xParent = y;
            } else {
                xParent = y->parent;
                replaceInParent(y, y->right);
                y->right = z->right;
                y->right->parent = y;
            }
            replaceInParent(z, y);
            y->left = z->left;
            y->left->parent = y;
            y->color = z->color;
            y->leftSubtreeOffset = z->leftSubtreeOffset;
            y->leftSubtreeHeight = z->leftSubtreeHeight;
            y->leftSubtreeCount = z->leftSubtreeCount;
            metaFixup(y, y->length, y->height, y->lines);
        }
        z->left = z->right = z->parent = nullptr;
        m_pool.destroy(z);
        // The repair must run even when the removed black node left no child
        // behind: the missing black is then carried by its parent's empty slot.
        if (removedColor == Color::black)
            deleteFixup(x, xParent);
    }

    void deleteFixup(Node *x, Node *parent)
    {
        while (x != m_root && !isRed(x) && parent) {
            // `x` on the left: its sibling `w` and w's far child on the
            // right, and the rotations mirrored otherwise.
            const bool onLeft = x == parent->left;
            Node *w = child(parent, onLeft);
            if (isRed(w)) {
                w->color = Color::black;
                parent->color = Color::red;
                rotate(parent, onLeft);
                w = child(parent, onLeft);
            }
            if (!w)
                break;
            if (!isRed(w->left) && !isRed(w->right)) {
                w->color = Color::red;
                x = parent;
                parent = x->parent;
            } else {
                if (!isRed(child(w, onLeft))) {
                    child(w, !onLeft)->color = Color::black;
                    w->color = Color::red;
                    rotate(w, !onLeft);
                    w = child(parent, onLeft);
                }
                w->color = parent->color;
                parent->color = Color::black;
                if (child(w, onLeft))
                    child(w, onLeft)->color = Color::black;
                rotate(parent, onLeft);
                x = m_root;
                parent = nullptr;
            }
        }
        if (x)
            x->color = Color::black;
    }

    template <typename Make>
    BuildResult buildRange(Node *block, Make &make, std::size_t left, std::size_t right, Node *parent, int depth, int deepest)
    {
        if (left >= right)
            return {};
        // In order (left, node, right), so the slots are written from the
        // block's first to its last; the left child learns its parent after.
        const std::size_t mid = left + (right - left) / 2;
        const BuildResult leftResult = buildRange(block, make, left, mid, nullptr, depth + 1, deepest);
        Node *node = make(mid, block + mid);
        node->parent = parent;
        if (leftResult.node)
            leftResult.node->parent = node;
        const BuildResult rightResult = buildRange(block, make, mid + 1, right, node, depth + 1, deepest);
        node->left = leftResult.node;
        node->right = rightResult.node;
        node->color = depth == deepest && depth > 0 ? Color::red : Color::black;
        m_length += node->length;
        m_height += node->height;
        node->leftSubtreeOffset = leftResult.length;
        node->leftSubtreeHeight = leftResult.height;
        node->leftSubtreeCount = static_cast<std::int32_t>(leftResult.count);
        return {node, leftResult.length + node->length + rightResult.length, leftResult.height + node->height + rightResult.height,
                leftResult.count + rightResult.count + node->lines};
    }

    NodePool m_pool;
    Node *m_root = nullptr;
    TextOffset m_length = 0;
    TextOffset m_count = 0;
    double m_height = 0;
    std::uint64_t m_changes = 0;
    // The line starts of a uniform bulk build, shared by its runs, and the
    // runs' line height; dropped when no run is left.
    LargeVector<std::uint32_t> m_runStarts;
    double m_runHeight = 0;
    std::size_t m_runs = 0;
    mutable std::size_t m_indexSearches = 0;

public:
    // Iterators: each next() returns the following line or none, and keeps
    // the last line found in currentPosition. They are also ranges for
    // range-for loops.
    template <typename Derived>
    class IteratorBase {
    public:
        std::optional<TextLinePosition> currentPosition;

        struct Sentinel {};
        class Cursor {
        public:
            explicit Cursor(Derived *owner) : m_owner(owner) { advance(); }
            const TextLinePosition &operator*() const { return *m_value; }
            const TextLinePosition *operator->() const { return &*m_value; }
            Cursor &operator++()
            {
                advance();
                return *this;
            }
            bool operator==(Sentinel) const { return !m_value; }

        private:
            void advance() { m_value = m_owner->next(); }
            Derived *m_owner;
            std::optional<TextLinePosition> m_value;
        };
        Cursor begin() { return Cursor(static_cast<Derived *>(this)); }
        Sentinel end() const { return {}; }

    protected:
        // The line holding `first` when none was found yet, else the one
        // after the last found while that one ends before `end`.
        std::optional<TextLinePosition> nextByOffset(const TextLineStorage *storage, TextOffset first, TextOffset end)
        {
            std::optional<TextLinePosition> found;
            if (!currentPosition)
                found = storage->getLine(first);
            else if (currentPosition->range.end() < end)
                found = storage->getLineAtIndex(currentPosition->index + 1);
            if (found)
                currentPosition = found;
            return found;
        }
    };

    class Iterator : public IteratorBase<Iterator> {
    public:
        explicit Iterator(const TextLineStorage *storage) : m_storage(storage) {}
        std::optional<TextLinePosition> next() { return this->nextByOffset(m_storage, 0, m_storage->length()); }

    private:
        const TextLineStorage *m_storage;
    };

    class RangeIterator : public IteratorBase<RangeIterator> {
    public:
        RangeIterator(const TextLineStorage *storage, TextRange range) : m_storage(storage), m_range(range) {}
        std::optional<TextLinePosition> next() { return this->nextByOffset(m_storage, m_range.location, m_range.end()); }

    private:
        const TextLineStorage *m_storage;
        TextRange m_range;
    };

    class YIterator : public IteratorBase<YIterator> {
    public:
        YIterator(const TextLineStorage *storage, double minY, double maxY) : m_storage(storage), m_minY(minY), m_maxY(maxY) {}
        std::optional<TextLinePosition> next()
        {
            auto &current = this->currentPosition;
            std::optional<TextLinePosition> found;
            if (!current) {
                found = m_storage->getLineAtPosition(m_minY);
            } else {
                found = m_storage->getLineAtIndex(current->index + 1);
                if (found && !(found->yPos < m_maxY))
                    found.reset();
            }
            if (found)
                current = found;
            return found;
        }

    private:
        const TextLineStorage *m_storage;
        double m_minY;
        double m_maxY;
    };
};

} // namespace wordloom
