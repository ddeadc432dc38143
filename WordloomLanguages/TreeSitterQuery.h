#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct TSLanguage;
struct TSQuery;

namespace wordloom {

// A compiled query, shared by every reader; deleted with its last holder.
using QueryHandle = std::shared_ptr<const TSQuery>;

struct QueryError {
    std::string message; // "syntax error at offset 12", "unknown node type 'foo' at offset 40"
};

// Compiles `source` for `grammar`. Null with `error` filled when the source
// does not compile (or the grammar is null).
QueryHandle compileQuery(const TSLanguage *grammar, std::string_view source, QueryError *error = nullptr);

// The whole file as bytes, or none when it cannot be read.
std::optional<std::string> readFileBytes(const std::string &path);

} // namespace wordloom
