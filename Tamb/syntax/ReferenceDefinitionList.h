#pragma once

#include "syntax/DocumentFacts.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tamb::syntax {

// Markdown's link reference definitions of a document: the list, found on
// first use after a new tree or with a background parse's, the replacement
// (location, old length, new length) the edits since it was found add up
// to, which a reparse carries it across, and the set of its labels, made
// from it when a pass asks. An edit the list cannot be carried across drops
// all three.
// The labels of `definitions`.
std::set<std::string> definedLabels(const std::vector<ReferenceDefinition> &definitions);

class ReferenceDefinitionList {
public:
    // None until the definitions are found.
    const std::optional<std::vector<ReferenceDefinition>> &definitions() const { return m_definitions; }
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> &edit() const { return m_edit; }
    // A list found or carried over a settled edit; its labels are made
    // again when asked, and the edit since stays as it was.
    void install(std::optional<std::vector<ReferenceDefinition>> definitions);
    // The list moved across an edit's new tree: the labels made before stay
    // (they are made again once a list is installed).
    void moveAcross(std::optional<std::vector<ReferenceDefinition>> definitions) { m_definitions = std::move(definitions); }
    // The list handed over to be carried; the edit since stays, and so does
    // the list's place (moved from) until one is installed.
    std::optional<std::vector<ReferenceDefinition>> take() { return std::move(m_definitions); }
    // The text's replacement of (a, b) by n units: composed into the edit
    // since when the list is kept and can be carried across it (it has an
    // edit already, or `carriable`), else the list is dropped.
    void noteEdit(int64_t a, int64_t b, int64_t n, bool carriable);
    // The labels of the definitions, made from them on first asking; only
    // while there are definitions.
    const std::set<std::string> &labels();
    // A new text or tree: all of it is found again.
    void reset();

private:
    std::optional<std::vector<ReferenceDefinition>> m_definitions;
    std::optional<std::tuple<int64_t, int64_t, int64_t>> m_edit;
    std::optional<std::set<std::string>> m_labels;
};

} // namespace tamb::syntax
