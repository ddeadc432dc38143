#pragma once

#include <algorithm>
#include <string>

namespace tamb {

// The indentation unit of an editor: one tab, or `width` spaces.
struct IndentUnit {
    bool usesTabs = false;
    int width = 2;

    std::u16string unit() const { return usesTabs ? std::u16string(u"\t") : std::u16string(std::size_t(std::max(width, 0)), u' '); }
    friend bool operator==(const IndentUnit &, const IndentUnit &) = default;
};

} // namespace tamb
