#pragma once

#include "editor/commands/TextEdit.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace wordloom {
enum class TreeSitterLanguage;
}

namespace tamb::editor {

// How a document is indented: the language's default, refined by the
// indentation its text actually uses, overridden by editorconfig.
struct Indentation {
    Indentation() = delete;

    static constexpr size_t maxInferredUnits = 262144;
    // Reads at most maxInferredUnits units and 2000 lines of the text.
    static IndentUnit infer(std::u16string_view text, IndentUnit fallback);
    // The language default for the file (nginx by path or content), refined
    // by the text.
    static IndentUnit detect(std::u16string_view text, const std::optional<std::filesystem::path> &url);
    static IndentUnit languageDefault(wordloom::TreeSitterLanguage language);
    // A pane's indentation: detected (remembered per text version, file and
    // language override), then the file's editorconfig on top.
    static IndentUnit resolved(std::u16string_view text, int64_t textVersion,
                               const std::optional<std::filesystem::path> &url,
                               std::optional<wordloom::TreeSitterLanguage> languageOverride);
    // The columns between tab stops a pane with `indentation` draws: a tab
    // indented file's level (so its indent guides meet its tabs), else the
    // file's `tab_width`, else four.
    static int tabColumns(IndentUnit indentation, const std::optional<std::filesystem::path> &url);
};

// The process-wide memo of detected indentation: 32 keys, first in first
// out (lookups do not reorder). Main thread only.
struct IndentMemo {
    IndentMemo() = delete;
    struct Key {
        int64_t version = 0;
        std::optional<std::filesystem::path> url;
        std::optional<wordloom::TreeSitterLanguage> languageOverride;
        friend bool operator==(const Key &, const Key &) = default;
    };
    static constexpr size_t kCapacity = 32;
    static std::optional<IndentUnit> lookup(const Key &key);
    static void store(IndentUnit indentation, const Key &key);
    static void clearForTesting();
};

} // namespace tamb::editor
