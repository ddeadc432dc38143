#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamb {

// A code action a language server offers: a titled set of text edits.
// Lines and characters are 0-based, characters in UTF-16 units.
struct LSPCodeAction {
    struct TextEdit {
        int64_t startLine = 0;
        int64_t startCharacter = 0;
        int64_t endLine = 0;
        int64_t endCharacter = 0;
        std::string newText;
        friend bool operator==(const TextEdit &, const TextEdit &) = default;
    };
    struct FileEdit {
        std::string url;
        std::vector<TextEdit> edits;
        friend bool operator==(const FileEdit &, const FileEdit &) = default;
    };

    std::string title;
    std::optional<std::string> kind;
    bool isPreferred = false;
    std::vector<FileEdit> edits;
    friend bool operator==(const LSPCodeAction &, const LSPCodeAction &) = default;
};

} // namespace tamb
