#pragma once

#include "editor/model/EditorTab.h"
#include "foundation/Observable.h"
#include "foundation/TextRange.h"

#include <QtWidgets/QWidget>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace tamb {

class DiffPaneWorkspace;
class PaneDropZones;
class DiffBodyView;
class DiffGutterView;
class EditorPane;
class EditorTab;
struct DiffDocument;
namespace DiffExpansion {
struct Expander;
}

// One diff tab on screen: its rows as editable text with a gutter, or a
// one-line message (loading, binary, whitespace only, no changes, a failed
// load with Retry), and the pill in the bottom-trailing corner with the
// whitespace toggle, the staging side, the counts and the base.
class DiffPaneView final : public QWidget {
public:
    struct Settings {
        bool dark = false;
        double fontSize = 13;
        std::string fontFamily;
        // Long lines wrap at the view's width ("wrapLinesEnabled").
        bool wraps = false;
        double topInset = 0;
        double bottomInset = 0;
        friend bool operator==(const Settings &, const Settings &) = default;
    };

    DiffPaneView(std::shared_ptr<DiffPaneWorkspace> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab,
                 Settings settings, QWidget *parent = nullptr);
    ~DiffPaneView() override;

    void setSettings(Settings settings);
    // Where an edit of the body's text range lands in the file's buffer
    // (UTF-8): its row's new line start plus its column; none when the row
    // has no line of the buffer or the range leaves it.
    static std::optional<TextRange> bufferRangeFor(const DiffBodyView &body, const std::string &buffer, TextRange range);
    const std::shared_ptr<EditorTab> &tab() const { return m_tab; }
    const Settings &settings() const { return m_settings; }

    DiffBodyView *body() const { return m_body; }
    DiffGutterView *gutter() const { return m_gutter; }
    QLabel *message() const { return m_message; }
    QPushButton *messageButton() const { return m_button; }
    QWidget *pill() const { return m_pill; }
    // The pill's 12-point semibold type, and its height: that type's line
    // plus 10.
    static QFont pillFont();
    static qreal pillHeight();
    QToolButton *whitespaceToggle() const { return m_whitespace; }
    QToolButton *sideToggle() const { return m_side; }
    QLabel *countsLabel() const { return m_counts; }
    // "vs" and the base a diff against a branch, a commit or HEAD names.
    QLabel *versusLabel() const { return m_versus; }
    QLabel *baseLabel() const { return m_base; }
    QLabel *staleLabel() const { return m_stale; }
    // The thin lines between the pill's parts; each goes clear beside a
    // toggle the pointer is over (its capsule shows instead).
    QWidget *divider(int which) const { return which == 1 ? m_divider1 : m_divider2; }
    bool dividerClear(int which) const;
    // How the last document reached the body: rebuilt whole, only its
    // changed rows replaced, or nothing to do.
    int lastApplyKind() const { return m_applyKind; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void showDocument(const std::shared_ptr<const DiffDocument> &document);
    void installHooks();
    void registerSelectionAsk();
    void layoutChildren();
    void applyPalette();
    bool showBufferChange(const std::string &before);
    // The tab's document after an edit shown in place: the body's rows.
    void adoptLocalRows();
    // The expanders of the rows shown now, local edits included.
    std::vector<DiffExpansion::Expander> shownExpanders() const;
    // The shown line next to a gap about to open, and where it stood, so
    // the expanded rows open around it instead of pushing it away.
    void armExpansionAnchor(const DiffExpansion::Expander &expander);
    void applyExpansionAnchor();
    void applySpans();
    void attachFind();
    void updateDividers();
    void styleToggles();
    void updateSidebarFade();
    void registerFocus();
    void requestBodyFocus();
    void takePendingFocus();
    // Before parts of the view hide (each with whether it stays shown): the
    // keyboard on one that hides stays in the view.
    void keepKeyboardOver(std::initializer_list<std::pair<QWidget *, bool>> parts);
    void placeCursors(DiffCursorCommand command);

    std::shared_ptr<DiffPaneWorkspace> m_model;
    std::weak_ptr<EditorPane> m_pane;
    std::shared_ptr<EditorTab> m_tab;
    Settings m_settings;
    DiffBodyView *m_body;
    DiffGutterView *m_gutter;
    QLabel *m_message;
    QPushButton *m_button;
    QWidget *m_pill;
    QToolButton *m_whitespace;
    QToolButton *m_side;
    QWidget *m_countsGroup;
    QWidget *m_versusGroup;
    QLabel *m_counts;
    QLabel *m_versus;
    QLabel *m_base;
    QLabel *m_stale;
    QWidget *m_divider1;
    QWidget *m_divider2;
    bool m_whitespaceHovering = false;
    bool m_sideHovering = false;
    std::shared_ptr<const DiffDocument> m_shown;
    std::optional<std::string> m_appliedURL;
    // The base and staging side of the rows the body shows.
    std::optional<std::string> m_appliedBase;
    std::optional<StagingSide> m_appliedSide;
    // The colouring last given to the body and the appearance it was for.
    std::shared_ptr<const void> m_appliedSpans;
    std::optional<bool> m_appliedSpansDark;
    int m_applyKind = 0;
    struct ExpansionAnchor {
        int newLine = 0;
        qreal y = 0;
    };
    std::optional<ExpansionAnchor> m_pendingAnchor;
    // While a document is applied, the scrolling it causes is not the
    // user's and is not saved on the tab.
    bool m_suppressScrollSave = false;
    // Files, tabs and sidebar chats dropped on the diff land as on any pane.
    std::shared_ptr<PaneDropZones> m_zones;
    Connection m_tabChanged;
    Connection m_appActive;
    Connection m_modelChanged;
    // The pane asked for the keyboard before the rows showed.
    bool m_focusPending = false;
    // Whether the view or its button holds the keyboard for rows to come.
    bool m_heldForRows = false;
};

} // namespace tamb
