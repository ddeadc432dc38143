/*
 * Recomputes in one walk of the tree what each node caches, children before parent, and compares
 * the two. Mismatches are gathered into one message instead of ending the walk, so a failed
 * assertion lists them all. The sums returned for the root are then held against the storage's own
 * totals.
 */
#pragma once

#include "WordloomTextView/tree/TextLineStorage.h"

#include <gtest/gtest.h>

#include <sstream>

namespace wordloom::testing {

// Checks every invariant of a line storage: parent links, the red-black
// rules (black root, no red node with a red child, equal black height on
// every path), every node's left-subtree sums (a run node counts its lines)
// and the storage's totals.
template <typename Data>
::testing::AssertionResult lineStorageInvariantsHold(const TextLineStorage<Data> &storage)
{
    using Storage = TextLineStorage<Data>;
    using Node = typename Storage::Node;
    struct Sums {
        TextOffset length = 0;
        double height = 0;
        TextOffset count = 0;
        int blackHeight = 0;
    };
    std::ostringstream problem;
    // The lambda receives itself as `self` in order to recurse, which also requires the written
    // return type.
    auto check = [&](auto &self, const Node *node, const Node *parent) -> Sums {
        // An empty subtree has black height 1, so a red leaf returns 1 and a black leaf 2.
        if (!node)
            return {0, 0, 0, 1};
        if (node->parent != parent)
            problem << "node at count " << node->leftSubtreeCount << " has a wrong parent link; ";
        if (node->color == Storage::Color::red &&
            ((node->left && node->left->color == Storage::Color::red) || (node->right && node->right->color == Storage::Color::red)))
            problem << "red node with a red child; ";
        const Sums left = self(self, node->left, node);
        const Sums right = self(self, node->right, node);
        // Heights are compared exactly, so tests need line heights that add without rounding, such
        // as whole numbers or halves.
        if (left.length != node->leftSubtreeOffset || left.height != node->leftSubtreeHeight || left.count != node->leftSubtreeCount)
            problem << "left sums (" << node->leftSubtreeOffset << ", " << node->leftSubtreeHeight << ", " << node->leftSubtreeCount
                    << ") but subtree holds (" << left.length << ", " << left.height << ", " << left.count << "); ";
        if (left.blackHeight != right.blackHeight)
            problem << "black heights differ (" << left.blackHeight << " vs " << right.blackHeight << "); ";
        if (node->lines < 1)
            problem << "node at count " << node->leftSubtreeCount << " holds " << node->lines << " lines; ";
        // A black node of length 5 between red leaves of lengths 3 and 4 returns length 12 and
        // black height 2. Only the left black height is passed up; a differing right one has been
        // reported by then.
        return {left.length + node->length + right.length, left.height + node->height + right.height, left.count + node->lines + right.count,
                left.blackHeight + (node->color == Storage::Color::black ? 1 : 0)};
    };
    const Node *root = storage.root();
    if (root && root->color != Storage::Color::black)
        problem << "red root; ";
    // The root must have a null parent. An empty storage yields zero sums, so its totals must be
    // zero too.
    const Sums total = check(check, root, nullptr);
    if (total.length != storage.length() || total.height != storage.height() || total.count != storage.count())
        problem << "totals (" << storage.length() << ", " << storage.height() << ", " << storage.count() << ") but tree holds ("
                << total.length << ", " << total.height << ", " << total.count << "); ";
    if (problem.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problem.str();
}

} // namespace wordloom::testing
