#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/find/FindEngine.h"

namespace tamb::testing {

// A find engine that keeps every query it is asked to search and does
// nothing else: for tests of who drives a tab's find, not of finding.
struct RecordingFindEngine final : FindEngine {
    std::vector<std::string> searches;
    void search(const std::string &query) override { searches.push_back(query); }
    void step(int) override {}
    void replace() override {}
    void replaceAll() override {}
    void clear() override {}
    void updateHighlights() override {}
    void focusText() override {}
    std::optional<std::string> selectedText() const override { return std::nullopt; }
    std::optional<std::string> wordAtCaret() const override { return std::nullopt; }
};

} // namespace tamb::testing
