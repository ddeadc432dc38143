#pragma once

#include "assistant/ui/transcript/view/CanvasRow.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamb {

// The code row a transcript shows live, and the sideways offsets of its
// code rows: the row the pointer rests on is hosted by a live cell, its
// drawn code kept as its last feed row had it; each code row's offset is
// kept across rebuilds and widths with the length of the text it was kept
// for (another length: no offset), and all are dropped past 200. Main thread.
class CodeIslandState {
public:
    static constexpr size_t offsetCap = 200;
    struct CodeScroll {
        double x = 0;
        size_t length = 0;
    };

    const std::optional<std::string> &activeKey() const { return m_activeKey; }
    bool isActive(const std::string &rowKey) const { return m_activeKey && *m_activeKey == rowKey; }
    // Another row (or none) goes live: the one before, whose code is forgotten.
    std::optional<std::string> activate(const std::optional<std::string> &key);
    // The drawn code of the live row, while `rowKey` is it and its code is known.
    std::optional<CanvasRow::Code> activeCode(const std::string &rowKey) const;
    void setActiveCode(CanvasRow::Code code) { m_activeCode = std::move(code); }

    // The offset kept for a row's text of `length` units (0: none).
    double storedOffset(const std::string &key, size_t length) const;
    // Keeps an offset (one of half a point or less is none).
    void keepOffset(const std::string &key, double offset, size_t length);
    const std::unordered_map<std::string, CodeScroll> &offsets() const { return m_offsets; }

private:
    std::optional<std::string> m_activeKey;
    std::optional<CanvasRow::Code> m_activeCode;
    std::unordered_map<std::string, CodeScroll> m_offsets;
};

} // namespace tamb
