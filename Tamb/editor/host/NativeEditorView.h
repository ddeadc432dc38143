#pragma once

#include "editor/fonts/EditorFonts.h"
#include "editor/view/HeldKeyRepeat.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordloom {
class TextView;
}

namespace tamb {

class EditorWorkspace;
class EditorTextView;
class Clock;
class EditorContainer;
class EditorCoordinator;
class EditorPane;
class OverviewMarksView;
class PerfLog;

// The live editor of one document pane: one text view that shows the pane's
// active document tab, with its colouring and undo history, swapping
// documents in place when the pane switches tabs. Built once per pane; the
// window hands it the pane, the window model and the editor settings, and
// hands it new settings through update().
//
// The editor follows the pane by itself: a change of the pane's document
// (its load token) runs an update pass on the main queue's next turn,
// which swaps the new document in.
//
// Holds the pane and the model weakly. Main thread only.
class NativeEditorView final : public QWidget {
public:
    // The editor settings and appearance the window hands over.
    struct Record {
        bool dark = false;
        double topInset = 0;
        double bottomInset = 0;
        bool chromeAtTop = false; // 52 points of the top inset are the pane's own chrome
        bool dividerBelow = false;
        bool lineHighlight = true;
        bool wrapLines = false;
        bool showLineNumbers = true;
        bool bracketMatching = true;
        bool showInlineBlame = false;
        double fontSize = 12;
        EditorFontPreference editorFont;
        CaretSpeed caretSpeed = CaretSpeed::normal;
        std::string lightThemeID;
        std::string darkThemeID;
        std::optional<wordloom::TreeSitterLanguage> languageOverride;
        friend bool operator==(const Record &, const Record &) = default;
    };

    // Where the editor's deferred work and its performance lines go; null
    // entries take the process-wide ones.
    struct Services {
        Clock *clock = nullptr;
        PerfLog *perfLog = nullptr;
    };

    NativeEditorView(std::shared_ptr<EditorWorkspace> model, std::shared_ptr<EditorPane> pane, Record record, QWidget *parent = nullptr);
    NativeEditorView(std::shared_ptr<EditorWorkspace> model, std::shared_ptr<EditorPane> pane, Record record, Services services,
                     QWidget *parent = nullptr);
    ~NativeEditorView() override;

    // New settings: an update pass runs now.
    void update(Record record);
    const Record &record() const { return m_record; }
    // Runs the update pass the pane's changes queued, now.
    void updateNow();

    EditorTextView *textView() const;
    // The view holding the scroll area and the overview ruler, and the ruler.
    EditorContainer *container() const;
    OverviewMarksView *overviewMarks() const;
    EditorCoordinator &coordinator() const { return *m_coordinator; }

    // The safe-area top of the text: the part of `topInset` that is not the
    // pane's own chrome.
    static double safeAreaTop(const Record &record);

    // The settings that follow the document's file: indentation and line
    // ending (its editorconfig), Markdown and diff links, and what counts as
    // an identifier (stylesheets take hyphens).
    static void applyDocumentSettings(EditorTextView &view, const std::optional<std::string> &url,
                                      const std::optional<wordloom::TreeSitterLanguage> &languageOverride);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void updatePass();
    void scheduleUpdatePass();

    std::weak_ptr<EditorWorkspace> m_model;
    std::weak_ptr<EditorPane> m_pane;
    Record m_record;
    Services m_services;
    std::shared_ptr<EditorCoordinator> m_coordinator;
    QPointer<EditorContainer> m_container;
    QPointer<OverviewMarksView> m_overviewMarks;
    bool m_updateScheduled = false;
    // The window whose next frame waits for the pass scheduled (see
    // scheduleUpdatePass), while it does.
    QPointer<QWidget> m_frameAwaitingPass;
    // The last pass loaded a document, so it read the pane's text and file
    // as well as its load token: a change of either asks for a pass again.
    bool m_lastPassReadDocument = true;
    struct Subscriptions;
    std::unique_ptr<Subscriptions> m_subscriptions;
    std::shared_ptr<NativeEditorView *> m_alive;
};

} // namespace tamb
