#pragma once

#include <cstdint>
#include <string>

namespace tamb {

// Where a language server says a symbol is defined, as the editor opens it:
// a file, its 1-based line and column, and the symbol's length there.
struct DefinitionLocation {
    std::string url;
    int64_t line = 1;
    int64_t column = 1;
    int64_t length = 0;
};

} // namespace tamb
