#pragma once

#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "window/view/titles/TitleControls.h"
#include "window/view/titles/TitleDrops.h"

class QMenu;
class QTimer;

namespace tamb {

class AppModel;
class AssistantTabChat;
class EditorPane;
class FadingTitle;
class PaneContainerView;

// The spark beside the title of a pane that shows a single chat: the
// chat's icon in its live style, invisible while the chat rests.
struct TitleSpark {
    static constexpr double pointSize = 12;
    static constexpr double opticalGap = 6;
    // The glyph's box and the distance from its left edge to its first
    // ink, measured once from the drawn glyph.
    struct Glyph {
        QSizeF box;
        double inkLeading = 0;
    };
    static const Glyph &glyph();
    // The chat a pane's spark shows: its active tab's chat, only while that
    // tab is a chat and the pane holds fewer than two tabs; the seed of its
    // ink is the active tab's id.
    struct Chat {
        std::shared_ptr<AssistantTabChat> chat;
        std::string seedTabID;
    };
    static Chat chatOf(const EditorPane &pane);
};

// The title of one pane: the active tab's name, a short status line under
// it ("Edited", "Modified on disk", "Formatting…"), the close button of the
// active tab while the pointer is over the title, the file, diff and
// preview toggle when there is room, and the pane's "+" button.
//
// It stands either as a lower pane's own strip (52 high, at the top of the
// pane) or as a slot of the window's title band (40 high, above a pane at
// the top edge). In both, a click selects the pane and focuses its tab, a
// drag from the name drags the active tab, a right click on the name shows
// the tab's menu, the wheel scrolls the pane, and drags of tabs and files
// land as the title's drop rules say. In the band, a drag beside the name
// moves the window and a double click there maximizes or restores it.
//
// Holds the model and the pane weakly; main thread only.
class PaneTitleView final : public QWidget {
public:
    enum class Placement { Strip, Band };

    PaneTitleView(std::weak_ptr<AppModel> model, std::function<std::shared_ptr<EditorPane>()> paneProvider,
                  Placement placement, QWidget *parent = nullptr);
    ~PaneTitleView() override;

    // Paints every pane title's spark again: a chat's state changed.
    static void refreshChatSparks();
    // Where the spark shows (empty without a chat) and whether it moves.
    QRectF sparkRect() const { return m_sparkRect; }
    bool animatingSpark() const;

    Placement placement() const { return m_placement; }
    std::shared_ptr<EditorPane> pane() const;
    // Reads the pane again (title, status, close, modes) and lays out.
    void refresh();
    // How many times the pane was read again (tests).
    uint64_t refreshes() const { return m_refreshes; }
    // The name inset of a band slot (the first pane's follows the sidebar).
    void setNameInset(double inset);
    void setContainer(PaneContainerView *container) { m_container = container; }
    void setModeDrag(ModeDragFactory factory);
    // The window's double-click action on a band's empty part; the default
    // maximizes or restores.
    std::function<void()> titleBarDoubleClick;

    // What shows now.
    QString title() const;
    QString subtitle() const;
    QColor subtitleColor() const;
    QColor titleColor() const;
    bool closeVisible() const;
    // The active tab's path (and a link's target), worked out when the
    // pointer asks for it rather than at every refresh.
    QString tabToolTip() const;
    bool hovering() const { return m_hovering; }
    bool stripHovering() const { return m_stripHovering; }
    // The drawn name, in the view's coordinates; empty without a name.
    QRectF nameRect() const { return m_nameRect; }
    QRectF closeRect() const { return m_closeRect; }
    DiffFileToggleView *toggle() const { return m_toggle; }
    PaneAddButton *addButton() const { return m_add; }
    double naturalNameWidth() const;
    // The name and the subtitle the natural width was last measured for,
    // in the fonts they were set in, and that width: a key leaves them
    // as they were.
    struct MeasuredName {
        QString name;
        QString subtitle;
        QFont nameFont;
        QFont subtitleFont;
        double width = 0;
    };
    mutable std::optional<MeasuredName> m_measuredName;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void watch();
    void layoutControls();
    void updateHover(QPointF point);
    void setStripHovering(bool hovering);
    void closeActiveTab();
    void beginTabDrag();
    TitleDropTarget::Drag dropDrag(const QMimeData *data, QPointF at, Qt::DropActions possible) const;
    QFont nameFont() const;
    // What a paint of the title shows: a refresh that leaves it as it was
    // draws nothing again (a key in the editor refreshes the title).
    struct Drawn {
        QString title, subtitle;
        QRgb titleColor = 0, subtitleColor = 0;
        QRectF name, subtitleRect, close;
        bool closeVisible = false;
        bool operator==(const Drawn &) const = default;
    };
    Drawn drawn() const;
    // What the title shows of the pane's document: a change to anything
    // else of it (its text alone, a typed key) reads nothing again.
    struct ShownDocument {
        std::optional<Uuid> tab;
        QString title, subtitle;
        bool untitled = false;
        bool binary = false;
        bool previewing = false;
        std::optional<std::string> openedURL;
        bool operator==(const ShownDocument &) const = default;
    };
    ShownDocument shownDocument() const;
    void documentChanged();
    std::optional<ShownDocument> m_shownDocument;
    uint64_t m_refreshes = 0;

    std::weak_ptr<AppModel> m_model;
    std::function<std::shared_ptr<EditorPane>()> m_paneProvider;
    Placement m_placement;
    double m_nameInset = 14;
    std::unique_ptr<FadingTitle> m_fade;
    QRectF m_nameRect;
    QRectF m_closeRect;
    QRectF m_subtitleRect;
    QRectF m_sparkRect;
    QTimer *m_sparkFrames = nullptr;
    bool m_hovering = false;
    bool m_stripHovering = false;
    bool m_closeHovering = false;
    DiffFileToggleView *m_toggle = nullptr;
    PaneAddButton *m_add = nullptr;
    PaneContainerView *m_container = nullptr;
    TitleDropTarget m_drops;
    struct Press {
        QPointF start;
        bool onName = false;
        bool onClose = false;
    };
    std::optional<Press> m_press;
    std::weak_ptr<EditorPane> m_watchedPane;
    std::optional<Drawn> m_drawn;
    Connection m_modelChanged, m_tabsChanged, m_activeTabChanged, m_documentChanged, m_tabChanged;
};

} // namespace tamb
