#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "workspace/EditorColumnSettings.h"
#include "window/root/WindowFrameMath.h"
#include "window/view/root/PaneContent.h"

#include <QtWidgets/QWidget>

class QMimeData;

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamb {

class AppModel;
class EditorPane;
class EmptyWindowMarkView;
class OuterDropPreviewView;
class PaneFindOverlay;
class TabBarView;
class PaneTitleView;
class TopBarScrim;
class WindowFrameReader;

// One pane of a workspace window: looks at the pane's active tab and shows
// the matching content (the document, a terminal, a chat, a diff, a preview,
// a binary file, or the empty window's mark), over a probe that records the
// pane's frame. The content starts below the pane's title strip and tab bar;
// what the chrome shows there comes with the chrome. Inactive panes dim
// their content, and an inactive terminal lies under a light scrim that
// lets clicks through. Main thread only; holds the model and pane weakly
// in its callbacks.
class EditorColumn final : public QWidget {
public:
    enum class Layer { Document, Preview, Terminal, Chat, Diff, EmptyMark, Binary };

    EditorColumn(std::shared_ptr<AppModel> model, std::shared_ptr<EditorPane> pane, PaneContentFactories factories,
                 QWidget *parent = nullptr);
    ~EditorColumn() override;

    void setChromeAtTop(bool chromeAtTop);
    void setBottomInset(double inset);
    void setDividerBelow(bool dividerBelow);
    void setSettings(const EditorColumnSettings &settings);
    void setDarkOverride(std::optional<bool> dark);
    // Receives the pane's frame in window coordinates on every report.
    std::function<void(const Uuid &paneID, const FrameRect &frame)> recordFrame;

    const std::shared_ptr<EditorPane> &pane() const { return m_pane; }
    double topInset() const;
    bool dark() const;
    // The content layers present now, bottom first.
    std::vector<Layer> layers() const;
    QWidget *contentView() const { return m_content; }
    EmptyWindowMarkView *markView() const { return m_mark; }
    QWidget *scrim() const { return m_scrim; }
    // The corner-pill row while the pane shows any of its pills.
    QWidget *cornerPills() const { return m_cornerPills; }
    WindowFrameReader *frameReader() const { return m_frameReader; }
    // The pane's tab bar while the pane holds more than one tab.
    TabBarView *tabBar() const;
    // The pane's own title strip while it is not at the window's top edge
    // and has an active tab.
    PaneTitleView *titleStrip() const;
    TopBarScrim *topScrim() const { return m_topScrim; }
    // Where a drag over this pane would land (a split or the pane itself),
    // while the model's drop target names this pane and no outer node.
    OuterDropPreviewView *dropPreview() const { return m_dropPreview; }
    // Turns the pane's split zones on (chats, terminals, previews, empty
    // panes: content that takes no drops of its own) or off; set by the
    // host around the column.
    // `chat`: the active chat tab, whose composer takes dropped pictures and
    // files; none for other tabs.
    std::function<void(bool zonesOn, bool filesFallThrough, const std::shared_ptr<EditorTab> &chat)> setSplitZones;
    // Makes what a mode dragged out of the title's toggle carries.
    void setModeDrag(ModeDragFactory factory);
    // The pane's find bar (while shown) and wrap indicator over the content.
    PaneFindOverlay *findOverlay() const { return m_findOverlay.get(); }
    double contentOpacity() const;

    // Rebuilds the layers from the model; runs on every change it watches,
    // but a change of the document's text alone (a typed key).
    void rebuild();
    // How many times the layers were rebuilt (tests).
    uint64_t rebuilds() const { return m_rebuilds; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The pane stands on the window's background, which it fills.
    void paintEvent(QPaintEvent *event) override;
    // A flip of the scheme (Light or Dark chosen, the desktop's change)
    // redraws the content for it.
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // The content shown: its layer, whose (the pane's or the tab's) and,
    // for a preview, its kind (rendered markdown or a live page). A tab that
    // takes another file keeps its id; a preview of the other kind is made
    // anew for it.
    struct ContentKey {
        Layer layer;
        Uuid id;
        int kind = 0;
        friend bool operator==(const ContentKey &, const ContentKey &) = default;
    };
    // What the layers show of the pane's document: a change to anything
    // else of it (its text, its saved text) leaves them as they are.
    struct ShownDocument {
        std::optional<Uuid> tab;
        bool hasDocument = false;
        bool documentActive = false;
        bool binary = false;
        bool previewing = false;
        std::optional<std::string> openedURL;
        friend bool operator==(const ShownDocument &, const ShownDocument &) = default;
    };
    ShownDocument shownDocument() const;
    void documentChanged();
    PaneContentRequest request() const;
    const PaneContentKind *kindFor(Layer layer) const;
    void placeLayers();
    void syncCornerPills();
    void syncTabBar();
    void syncTitleChrome();
    void syncDropPreview();
    // While the pane shows no tab.
    void syncEmptyPaneKeyboard(bool besideOthers);
    void keepKeyboardForNewContent();
    void passKeyboardToContentLater();

    std::shared_ptr<AppModel> m_model;
    std::shared_ptr<EditorPane> m_pane;
    PaneContentFactories m_factories;
    EditorColumnSettings m_settings;
    bool m_chromeAtTop = false;
    double m_bottomInset = 0;
    bool m_dividerBelow = false;
    std::optional<bool> m_darkOverride;
    WindowFrameReader *m_frameReader = nullptr;
    QWidget *m_content = nullptr;
    std::optional<ContentKey> m_contentKey;
    std::optional<ShownDocument> m_shownDocument;
    uint64_t m_rebuilds = 0;
    QWidget *m_binary = nullptr;
    EmptyWindowMarkView *m_mark = nullptr;
    QWidget *m_scrim = nullptr;
    // The canvas over an inactive pane's document, preview or diff.
    QWidget *m_dimVeil = nullptr;
    double m_contentOpacity = 1;
    QWidget *m_cornerPills = nullptr;
    TabBarView *m_tabBar = nullptr;
    PaneTitleView *m_title = nullptr;
    TopBarScrim *m_topScrim = nullptr;
    OuterDropPreviewView *m_dropPreview = nullptr;
    std::vector<Layer> m_layers;
    std::unique_ptr<PaneFindOverlay> m_findOverlay;
    Connection m_modelChanged, m_tabsChanged, m_activeTabChanged, m_documentChanged;
    // The active tab's changes: turning to its preview or back to its source.
    std::weak_ptr<EditorTab> m_observedTab;
    Connection m_tabChanged;
    std::optional<bool> m_builtDark; // the scheme the content was last given
};

// The file of a pane's active tab: the pane's open file for its active
// document tab, else the tab's own (a diff's file, a saved document's). None
// when the active tab id matches no tab.
std::optional<std::string> activeFileURL(const EditorPane &pane);

} // namespace tamb
