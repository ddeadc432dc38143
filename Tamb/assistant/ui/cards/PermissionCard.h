#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QTextEdit>

#include "assistant/model/PermissionRequests.h"
#include "assistant/ui/cards/CardChrome.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tamb {

class AssistantState;
class CappedScroll;
class CardTitleView;
class PlanProseView;
struct TextDecorations;

// The card of the chat's first pending approval: a tool permission (Deny,
// Always Allow, Allow) or a plan approval (Accept in a mode, Revise with
// notes, reject). It answers only through the chat state, which it holds
// weakly; its keys act only while the keyboard is inside the card.
class PermissionCard final : public CardFrame {
public:
    PermissionCard(AssistantPermissionRequest request, std::weak_ptr<AssistantState> state, double maxHeight,
                   std::function<void()> openPlan, double bodySize, bool dark, QWidget *parent = nullptr);
    ~PermissionCard() override;

    const AssistantPermissionRequest &request() const { return m_request; }
    void setMaxHeight(double maxHeight);
    double maxHeight() const { return m_maxHeight; }

    // The tool card.
    QPushButton *denyButton() const { return m_deny; }
    QPushButton *alwaysButton() const { return m_always; }
    QPushButton *allowButton() const { return m_allow; }
    CardTitleView *title() const { return m_title; }
    CappedScroll *detail() const { return m_detail; }
    class PermissionDetailText *detailLabel() const { return m_detailLabel; }
    double detailCap() const;
    // Says that the edited file has unsaved changes in the editor; none
    // for other requests.
    QLabel *unsavedNote() const { return m_unsavedNote; }

    // The plan card.
    QPushButton *reviseButton() const { return m_revise; }
    QToolButton *acceptButton() const { return m_accept; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *sendRevisionButton() const { return m_sendRevision; }
    class CardTextField *feedbackField() const { return m_feedback; }
    QPushButton *showInTabButton() const { return m_showInTab; }
    // Whether "Show in Tab" shows as its symbol (the card is narrow), and
    // the folded card's inline actions (none while expanded or revising).
    bool showInTabAsSymbol() const { return m_showInTabSymbol; }
    QWidget *planInlineActions() const { return m_planInlineActions; }
    class CardChromeButtons *planButtons() const { return m_planButtons; }
    CappedScroll *planBody() const { return m_planBody; }
    // The expanded plan: the body with the header and footer over it, and
    // the fade over the text beneath them.
    QWidget *planStack() const { return m_planStack; }
    QWidget *planHeader() const { return m_planHeader; }
    QWidget *planFooter() const { return m_planFooter; }
    PlanProseView *planText() const { return m_planText; }
    // The open "Bypass Permissions?" alert, if any.
    QWidget *bypassAlert() const { return m_bypassAlert; }
    // The modes the Accept menu lists.
    std::vector<AssistantPermissionMode> offeredModes() const;
    // Accepts in `mode` (asking first for Bypass Permissions when the chat
    // was not in it before planning).
    void acceptIn(AssistantPermissionMode mode);
    // Folders the plan file may lie in for its edits to be sent: the agent's
    // plans folder and the chat's workspace.
    std::vector<std::string> planFolders() const;
    // The plan card shows a fold or feedback state it did not set itself.
    void followProgress();
    // Gives the keyboard to the card: to Allow on a tool card; on a plan
    // card to its notes while they are open, else to "Revise…", whence Tab
    // reaches Accept and the fold and reject buttons.
    void takeKeyboard();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildTool();
    void buildPlan();
    void answer(PermissionVerdict verdict);
    void decide(const PlanDecision &decision);
    PlanCardProgress progress() const;
    void writeProgress(const PlanCardProgress &progress);
    void updateCaps();
    QWidget *planActions(bool onBand, bool inHeader);
    void placePlanHeader();

    AssistantPermissionRequest m_request;
    // The request's detail as the card shows it.
    std::string shownDetail() const;
    std::weak_ptr<AssistantState> m_state;
    double m_maxHeight;
    std::function<void()> m_openPlan;
    double m_bodySize;
    bool m_dark;

    CardTitleView *m_title = nullptr;
    CappedScroll *m_detail = nullptr;
    class PermissionDetailText *m_detailLabel = nullptr;
    QWidget *m_buttonRow = nullptr;
    QLabel *m_unsavedNote = nullptr;
    QPushButton *m_deny = nullptr;
    QPushButton *m_always = nullptr;
    QPushButton *m_allow = nullptr;

    QPushButton *m_revise = nullptr;
    QToolButton *m_accept = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_sendRevision = nullptr;
    class CardTextField *m_feedback = nullptr;
    QPushButton *m_showInTab = nullptr;
    class CardChromeButtons *m_planButtons = nullptr;
    CappedScroll *m_planBody = nullptr;
    QWidget *m_planInner = nullptr;
    QWidget *m_planStack = nullptr;
    PlanProseView *m_planText = nullptr;
    QWidget *m_planHeader = nullptr;
    QWidget *m_planInlineActions = nullptr;
    bool m_showInTabSymbol = false;
    QWidget *m_planFooter = nullptr;
    QWidget *m_bypassAlert = nullptr;
    bool m_restoredScroll = false;
    bool m_shownFolded = false;
    bool m_shownRevising = false;
};

// What a tool card asks to approve, as selectable text that wraps at any
// character when a word is too long for the card: a long path or command
// with no space in it shows whole, never cut off at the card's edge.
class PermissionDetailText final : public QTextEdit {
public:
    PermissionDetailText(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    QString text() const { return toPlainText(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // Measures heights apart from the shown document, which keeps its own
    // width.
    std::unique_ptr<class QTextDocument> m_measure;
    mutable std::map<int, int> m_heights;
};

// The plan as rendered markdown, set as the transcript sets its prose. The
// rendered text is kept for the last plan text, size and scheme, so a
// rebuilt card parses nothing.
class PlanProseView final : public QWidget {
public:
    PlanProseView(const std::string &markdown, double size, bool dark, QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QString plainText() const;
    // Documents parsed since start (for the benchmark and tests).
    static int parses();
    // The text scrolls inside `frame` (an ancestor) under bands `header`
    // points tall at its top and `footer` points at its bottom; the rows
    // under them are drawn blurred. Zero heights draw every row sharp.
    void setBands(QWidget *frame, int header, int footer);
    // The frame moved the text under the bands: they are drawn again.
    void updateBands();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The header's and the footer's bands in this view's coordinates: the
    // part over this view (empty where none lies over it), or, `whole`,
    // all of each band.
    std::array<QRect, 2> bandRects(bool whole) const;
    void paintProse(QPainter &painter, const QRectF &clip);

    std::shared_ptr<class RichTextLayout> m_document;
    QPointer<QWidget> m_bandFrame;
    int m_header = 0;
    int m_footer = 0;
    bool m_dark;
    // Heights when the shared document is another plan's by now.
    mutable std::map<int, int> m_heights;
    // The bullets, quote bars and code plates at one width, when the
    // shared document is another plan's by now.
    std::shared_ptr<const TextDecorations> m_decorations;
    int m_decorationsWidth = -1;
};

} // namespace tamb
