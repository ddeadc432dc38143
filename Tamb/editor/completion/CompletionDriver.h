#pragma once

#include "editor/completion/CompletionController.h"
#include "language/ConfigAssistKind.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;

namespace wordloom {
class TextStorage;
}

namespace tamb::GitHubActions {
class ParseCache;
}

namespace tamb {

class EditorWorkspace;
class EditorCoordinator;
class EditorPane;

// Decides when completion starts in one editor, asks the document's
// language server for candidates (through the window model's hook), and
// steers the popup with the editor's keys, text changes and caret moves.
// An accepted candidate replaces the word at the caret as one undoable
// edit. Responses of an older start or for another document are dropped.
//
// Holds the pane, the model and the coordinator weakly. Main thread only.
class CompletionDriver {
public:
    CompletionDriver(std::weak_ptr<EditorPane> pane, std::weak_ptr<EditorWorkspace> model, std::weak_ptr<EditorCoordinator> editor);
    ~CompletionDriver();
    CompletionDriver(const CompletionDriver &) = delete;
    CompletionDriver &operator=(const CompletionDriver &) = delete;

    CompletionController completionPopup;
    int64_t completionGeneration = 0;
    // The character just typed (set by the editor before an edit, taken by
    // textDidChange).
    std::optional<std::u16string> completionTypedChar;
    bool isAcceptingCompletion = false;

    // Makes the popup's clicks accept through this driver.
    void install();
    // The manual request: false when nothing can answer or there is no
    // caret.
    bool triggerAtCaret();
    void startCompletion(const std::optional<std::string> &triggerCharacter, bool manual);
    // True when the popup took the key.
    bool handleKeyDown(const QKeyEvent &event);
    void textDidChange();
    void selectionDidChange();
    void accept(const LSPCompletionItem &item);
    void apply(const LSPCompletionItem &item, int64_t anchor);
    std::vector<std::string> triggerCharacters() const;

    // --- Text rules (UTF-16) ---
    static bool isIdentifierUnit(char16_t unit);
    // The units of a word being completed in a configuration file: the
    // identifier units, and "-" in workflow and action files.
    static bool isConfigIdentifierUnit(char16_t unit, const ConfigAssistKind &kind);
    static bool isIdentifierStart(char16_t unit);
    // Where the word before the caret begins.
    static int64_t anchorOffset(int64_t caret, std::u16string_view text);

    // The configuration-file assistance of the document: from the
    // highlighter's language and the pane's file.
    std::optional<ConfigAssistKind> assistKind() const;

    // The word where the built-in source last found nothing; automatic
    // starts on it go straight to the language server.
    struct LocalMiss {
        std::string url;
        int64_t anchor = 0;
        std::u16string lead;
        friend bool operator==(const LocalMiss &, const LocalMiss &) = default;
    };
    std::optional<LocalMiss> localMiss;

private:
    std::optional<int64_t> caret() const;
    // The built-in candidates at the caret and where their word starts.
    std::optional<std::pair<int64_t, std::vector<LSPCompletionItem>>>
    builtInCompletions(const ConfigAssistKind &kind, int64_t caret, const wordloom::TextStorage &storage, const std::string &url);
    static void alignFilterTexts(std::vector<LSPCompletionItem> &items, const CompletionController::Context &context,
                                 const wordloom::TextStorage &storage);
    void installList(std::vector<LSPCompletionItem> items, const CompletionController::Context &context,
                     const std::string &typed);
    std::optional<std::string> query(int64_t anchor) const;
    bool hasServer() const;
    void respond(int64_t generation, CompletionController::Context context, bool manual,
                 std::optional<std::vector<LSPCompletionItem>> items, bool incomplete);

    std::weak_ptr<EditorPane> m_pane;
    std::weak_ptr<EditorWorkspace> m_model;
    std::weak_ptr<EditorCoordinator> m_editor;
    std::shared_ptr<CompletionDriver *> m_alive;
    // The workflow's last parse, which the next keystroke's parse reuses
    // (made at a workflow's first request).
    std::unique_ptr<GitHubActions::ParseCache> m_workflowParse;
};

} // namespace tamb
