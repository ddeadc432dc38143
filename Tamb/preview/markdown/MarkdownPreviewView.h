#pragma once

#include "assistant/ui/transcript/ProseFindEngine.h"
#include "foundation/Uuid.h"

#include <QtWidgets/QScrollArea>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class PreviewWorkspace;
class EditorPane;
class EditorTab;
class MarkdownPreviewFinder;
class MarkdownPreviewPage;
struct AssistantOpenActions;

// The rendered page of a markdown document tab: the document's text as
// transcript prose in a centred column whose width follows the font size,
// live as the text changes, in a vertical scroll view under the pane's
// chrome. Links open (Ctrl-click in the other pane), images open the image
// window, text selects and copies, and the tab's find bar searches the page
// through the tab's prose find engine. The scroll position is kept on the
// tab. Main thread.
class MarkdownPreviewView final : public QScrollArea {
public:
    static constexpr double sideMargin = 24;

    struct Settings {
        double bodySize = 12;
        bool dark = false;
        double topInset = 0;
        double bottomInset = 0;
        std::string themeKey;
        friend bool operator==(const Settings &, const Settings &) = default;
    };

    MarkdownPreviewView(std::shared_ptr<PreviewWorkspace> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab, Settings settings,
                        QWidget *parent = nullptr);
    ~MarkdownPreviewView() override;

    // The text again (the pane's live text while the tab is active, else
    // the tab's own) and new settings; renders only what changed.
    void refresh(Settings settings);

    // The measures the settings give: text size and line spacing, and the
    // column's widest.
    static double textSize(double bodySize) { return bodySize + 2; }
    static double lineSpacing(double bodySize) { return (bodySize + 2) * 0.32; }
    static double columnLimit(double bodySize);
    // "<size>|<dark>|<theme>|<folder>", the size always with a fraction.
    static std::string renderKey(double bodySize, bool dark, const std::string &themeKey, const std::string &folder);

    const std::string &shownText() const { return m_text; }
    MarkdownPreviewPage *page() const { return m_page; }
    const std::shared_ptr<MarkdownPreviewFinder> &finder() const { return m_finder; }
    std::shared_ptr<ProseFindEngine> engine() const;
    // The page's segments for find.
    std::vector<ProseSegment> findSegments() const;
    // Where a match lies on the page.
    std::optional<QRectF> matchRect(const std::string &segment, ProseRange range) const;
    std::optional<std::string> selectedText() const;
    void scrollToOffset(double y);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // How much of the pane's chrome lies over this view's top.
    double chromeOver() const;
    std::string currentText() const;
    std::optional<std::string> documentPath() const;
    std::string documentFolder() const;
    std::shared_ptr<const AssistantOpenActions> openActions();
    void render();
    void attachFinder();
    void registerPaneHooks();
    void unregisterPaneHooks();
    void attemptRestore();

    std::weak_ptr<PreviewWorkspace> m_model;
    std::weak_ptr<EditorPane> m_pane;
    std::weak_ptr<EditorTab> m_tab;
    Uuid m_tabID;
    Settings m_settings;
    std::string m_text;
    std::string m_renderedKey;
    MarkdownPreviewPage *m_page = nullptr;
    std::shared_ptr<MarkdownPreviewFinder> m_finder;
    std::optional<double> m_restore;
    int m_restoreAttempts = 12;
};

} // namespace tamb
