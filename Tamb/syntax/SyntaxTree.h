#pragma once

#include <tree_sitter/api.h>

#include <utility>

namespace tamb::syntax {

// Sole owner of a tree-sitter tree. A tree that is kept (a tab's cached
// parse) or handed to another owner is a copy (ts_tree_copy, cheap), so no
// tree is ever edited in place while another holder reads it.
class SyntaxTree {
public:
    SyntaxTree() = default;
    explicit SyntaxTree(TSTree *tree) : m_tree(tree) {}
    ~SyntaxTree() { reset(); }
    SyntaxTree(SyntaxTree &&other) noexcept : m_tree(std::exchange(other.m_tree, nullptr)) {}
    SyntaxTree &operator=(SyntaxTree &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_tree = std::exchange(other.m_tree, nullptr);
        }
        return *this;
    }
    SyntaxTree(const SyntaxTree &) = delete;
    SyntaxTree &operator=(const SyntaxTree &) = delete;

    SyntaxTree copy() const { return SyntaxTree(m_tree ? ts_tree_copy(m_tree) : nullptr); }
    TSTree *get() const { return m_tree; }
    explicit operator bool() const { return m_tree != nullptr; }
    void reset()
    {
        if (m_tree) ts_tree_delete(m_tree);
        m_tree = nullptr;
    }
    TSNode root() const { return ts_tree_root_node(m_tree); }

private:
    TSTree *m_tree = nullptr;
};

} // namespace tamb::syntax
