#pragma once

#include "assistant/ui/transcript/ProsePressRecords.h"
#include "assistant/ui/markdown/AssistantDrags.h"
#include "editor/model/OpenLanding.h"
#include "foundation/CursorProviding.h"
#include "foundation/Observable.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>


namespace tamb {

class MarkdownProse;
struct AssistantLinkFile;
struct AssistantOpenActions;

// What a pointer gesture on rendered prose announces, process-wide: a
// press began, a view claimed the one selection, or the toolkit's own
// selection tracking began or ended. The transcript holds its follow to
// the bottom meanwhile; the preview's find and the transcript clear the
// shared selection on another view's press.
namespace TranscriptTextGesture {
enum class Kind { pressed, selected, began, ended };
// The kind and the view that posted it.
Signal<Kind, const QObject *> &posted();
void post(Kind kind, const QObject *sender);
} // namespace TranscriptTextGesture

// The read-only rendered prose view: links open on a click (Ctrl, or
// Shift without a selection, opens them beside), images open the image
// window, both drag out past the slop; a press and drag elsewhere selects,
// Shift extends, a double click takes the word. Only one view in the
// application holds a selection at a time. Over a link or an image the
// pointer is the hand, elsewhere the I-beam. Resting on a commit reference
// shows its card, when the open actions say where commits resolve. Main
// thread.
class LinkTextView : public QWidget, public CursorProviding, public ProsePressRecords {
public:
    // How far (points, along either axis) the pointer may travel before a
    // press becomes a drag.
    static constexpr double slop = 4;

    explicit LinkTextView(QWidget *parent = nullptr);
    ~LinkTextView() override;

    void setProse(std::unique_ptr<MarkdownProse> prose, std::shared_ptr<const AssistantOpenActions> open);
    MarkdownProse *prose() const { return m_prose.get(); }
    const std::shared_ptr<const AssistantOpenActions> &openActions() const { return m_open; }

    // The selection, in offsets of the prose's shown text.
    std::pair<int, int> selection() const { return {std::min(m_anchor, m_caret), std::max(m_anchor, m_caret)}; }
    // The selected text, word joiners taken out; none for no selection.
    std::optional<std::string> selectedText() const;
    // Copied text without the word joiners the renderer puts between a
    // path's pieces.
    static QString withoutWordJoiners(QString text);
    // A non-empty selection claims the application's one selection.
    void select(int from, int to);
    void clearSelection() { select(0, 0); }
    void copySelection() const;

    // The link and the image under a point of the view.
    std::optional<std::string> linkAt(QPointF point) const;
    bool imageAt(QPointF point) const;
    std::optional<Qt::CursorShape> cursorAt(QPointF point) const override;

    // Any press on the view, before anything else happens.
    std::function<void()> onActivate;
    // A plain click that hit no link and no image.
    std::function<void()> onClick;
    // For a view whose owner draws and selects the text itself (the
    // transcript canvas holds its selection through one): the view's
    // selection was let go, because another view claimed the application's
    // one selection or the claimed selection was cleared.
    std::function<void()> onSelectionTaken;

    // The one view that holds the application's text selection.
    static LinkTextView *selecting();
    // Empties the selection of the view that held it, when another one
    // claims it; posts `selected`.
    static void claimSelection(LinkTextView *view);
    static void clearClaimedSelection();
    // The press records (`consumedPressTime`, `selectionClaimedAt`) are
    // the ones of `ProsePressRecords`, which the transcript canvas writes too.

    // What a link drags as: a file the resolver names (with its line), or
    // a web, mail or ftp address; none for anything else.
    struct LinkDrag {
        QUrl url;
        std::optional<AssistantLinkDrag> record;
        QPixmap image;
    };
    static std::optional<LinkDrag> linkDragPayload(const QString &link,
                                                   const std::function<std::optional<AssistantLinkFile>(const std::string &)> &resolver,
                                                   const QPalette &palette);
    // The drag's data: the file (or address) and, for a file link with a
    // line, its record.
    static std::unique_ptr<QMimeData> linkDragData(const LinkDrag &drag);
    // A dragged link's picture as the sidebar drags rows: a file's symbol
    // and name, an address's host (the envelope and the address for mail).
    static QPixmap linkDragImage(const QUrl &url, const QString &link, const QPalette &palette);

    // Starts drags; tests replace it (the platform's drag blocks).
    static std::function<void(std::unique_ptr<QMimeData>, const QPixmap &, LinkTextView *)> &dragStarter();

protected:
    // Where the prose's top left lies in the view.
    virtual QPointF proseOrigin() const { return {}; }
    // Opens every image of the text under the point, from the one pressed.
    virtual void openImagesAt(QPointF) {}
    // The drag of an image pressed at the point: its file and the picture
    // that follows the pointer, the image as drawn; none leaves it.
    struct ImageDrag {
        std::unique_ptr<QMimeData> data;
        QPixmap picture;
    };
    virtual std::optional<ImageDrag> imageDrag(QPointF) { return std::nullopt; }

    void paintSelection(QPainter &painter) const;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Over a link, its tip names where a click on it goes.
    bool event(QEvent *event) override;

private:
    void dropCommitHover();
    QPointF proseLocal(QPointF point) const { return point - proseOrigin(); }
    void startLinkDrag(const std::string &link);
    // Selects the word (or the paragraph) under a point, as the toolkit's
    // own selection tracking, announced.
    void selectAround(QPointF point, bool paragraph);

    std::unique_ptr<MarkdownProse> m_prose;
    std::shared_ptr<const AssistantOpenActions> m_open;
    int m_anchor = 0;
    int m_caret = 0;
    // A press on a link or an image, acted on at its release.
    std::optional<QPointF> m_pressAt;
    std::optional<std::string> m_pressedLink;
    bool m_pressedImage = false;
    bool m_selecting = false;
    // A press on plain text not yet moved past the slop.
    bool m_plainPress = false;
    // When and where the last double click was, for a third click.
    std::optional<std::pair<double, QPointF>> m_doubleClick;
    bool m_holdsCommitCandidates = false;
    bool m_commitHovered = false;
    Connection m_imagesDecoded;
};

} // namespace tamb
