#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QRegularExpression;

namespace tamb {

enum class EditorConfigLineEnding { LF, CR, CRLF };

// The editing properties the `.editorconfig` files give a document; absent
// where no file says.
struct EditorConfigProperties {
    enum class IndentStyle { Tab, Space };
    std::optional<IndentStyle> indentStyle;
    std::optional<int> indentSize;
    std::optional<int> tabWidth;
    std::optional<EditorConfigLineEnding> endOfLine;
    std::optional<bool> trimTrailingWhitespace;
    std::optional<bool> insertFinalNewline;
    std::optional<int> maxLineLength;
    friend bool operator==(const EditorConfigProperties &, const EditorConfigProperties &) = default;

    static EditorConfigProperties fromPairs(const std::map<std::string, std::string> &pairs);
    // (uses tabs, width ≥ 1).
    std::pair<bool, int> indentUnit(bool defaultTabs, int defaultWidth) const;
    // The text as a save writes it: trailing blanks, final newline, line ends.
    std::string applyOnSave(const std::string &text) const;
    // Whether applyOnSave may change a text at all: without such a rule a
    // save writes the text as it stands, and a large one is not copied.
    bool rewritesOnSave() const { return trimTrailingWhitespace == true || endOfLine || insertFinalNewline; }
};

// One compiled section pattern. The expression carries a match limit, so a
// pathological pattern fails to match instead of stalling a save.
struct EditorConfigGlob {
    std::string pattern; // the translated expression, anchored
    bool matchesBasename = true;
    std::shared_ptr<const QRegularExpression> regex; // none: never matches

    static EditorConfigGlob compile(std::string_view sectionPattern);
    // The body of an expression for a glob.
    static std::string translate(std::string_view glob, int depth = 0);
    bool matches(const std::string &subject) const;
};

struct ParsedEditorConfig {
    bool root = false;
    std::vector<std::pair<EditorConfigGlob, std::map<std::string, std::string>>> sections;
    static ParsedEditorConfig parse(std::string_view text);
};

// The process-wide cache of parsed files per folder and resolved properties
// per document. Main thread only.
class EditorConfigStore {
public:
    static EditorConfigStore &shared();
    EditorConfigProperties properties(const std::string &path);
    EditorConfigProperties resolve(const std::string &path);
    void clear();

private:
    std::map<std::string, std::optional<ParsedEditorConfig>> m_parsedByDirectory;
    std::map<std::string, EditorConfigProperties> m_resolved;
};

} // namespace tamb
