#include "assistant/ui/chatlist/view/SideChatPanel.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "assistant/ui/SideChatState.h"
#include "assistant/ui/chatlist/view/SideChatAnswerView.h"
#include "editor/model/EditorPane.h"
#include "foundation/DefaultsStore.h"
#include "workspace/SettingsDefaults.h"
#include "foundation/WhiteSpace.h"
#include "workspace/AppModel.h"

namespace tamb {

namespace {

// Text shown as it stands: selectable, never a link, never rich text.
QLabel *plainLabel(const QString &text, QWidget *parent, double pointSize, bool secondary)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SideChatPanel::SideChatPanel(std::shared_ptr<AppModel> model, QWidget *window)
    : QWidget(window, Qt::Tool), m_model(std::move(model))
{
    setObjectName(QStringLiteral("sideChatPanel"));
    resize(360, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 4, 12, 9);
    headerRow->setSpacing(6);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = plainLabel(QStringLiteral("Side Chat"), header, 11, false);
    titles->addWidget(m_title);
    titles->addWidget(plainLabel(QStringLiteral("Doesn't affect the Assistant session"), header, 10, true));
    headerRow->addLayout(titles, 1);
    m_clear = new QPushButton(QStringLiteral("Clear"), header);
    m_clear->setFlat(true);
    headerRow->addWidget(m_clear);
    layout->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(12, 4, 12, 12);
    m_rowsLayout->setSpacing(16);
    scroll->setWidget(m_rows);
    layout->addWidget(scroll, 1);

    auto *composerRow = new QWidget(this);
    auto *composerLayout = new QHBoxLayout(composerRow);
    composerLayout->setContentsMargins(12, 5, 12, 5);
    composerLayout->setSpacing(6);
    m_composer = new QPlainTextEdit(composerRow);
    m_composer->setObjectName(QStringLiteral("sideChatComposer"));
    m_composer->setPlaceholderText(QStringLiteral("Ask a side question\u2026"));
    m_composer->setMaximumHeight(6 * fontMetrics().lineSpacing() + 14);
    m_composer->installEventFilter(this);
    composerLayout->addWidget(m_composer, 1);
    m_send = new QToolButton(composerRow);
    m_send->setText(QStringLiteral("\u2191"));
    m_send->setToolTip(QStringLiteral("Ask (\u23ce) \u2014 \u21e7\u23ce for a new line"));
    composerLayout->addWidget(m_send, 0, Qt::AlignBottom);
    m_blocker = plainLabel(QString(), composerRow, 10, true);
    composerLayout->addWidget(m_blocker, 1);
    layout->addWidget(composerRow);

    connect(m_clear, &QPushButton::clicked, this, [this] { state().clear(); });
    connect(m_send, &QToolButton::clicked, this, [this] { submit(); });
    connect(m_composer, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncingDraft) return;
        state().setDraft(m_composer->toPlainText().toStdString());
    });
    SideChatState &side = state();
    m_connections.push_back(side.exchangesChanged.connect([this, scroll] {
        render();
        // The newest exchange comes into view.
        QMetaObject::invokeMethod(scroll, [scroll] { scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()); },
                                  Qt::QueuedConnection);
    }));
    m_connections.push_back(side.draftChanged.connect([this] { render(); }));
    m_connections.push_back(side.conversationChanged.connect([this] { render(); }));
    render();
}

SideChatPanel::~SideChatPanel() = default;

SideChatPanel *SideChatPanel::show(const std::shared_ptr<AppModel> &model, QWidget *window)
{
    SideChatPanel *panel = of(window);
    if (!panel) {
        panel = new SideChatPanel(model, window);
        const QRect frame = window->frameGeometry();
        panel->move(frame.right() - panel->width() - 24, frame.top() + 60);
    }
    panel->render();
    panel->QWidget::show();
    panel->raise();
    panel->activateWindow();
    panel->m_composer->setFocus(Qt::OtherFocusReason);
    return panel;
}

SideChatPanel *SideChatPanel::of(QWidget *window)
{
    // The class has no meta-object of its own: qobject_cast would take any widget.
    for (QObject *child : window->children())
        if (auto *panel = dynamic_cast<SideChatPanel *>(child)) return panel;
    return nullptr;
}

SideChatState &SideChatPanel::state() const { return m_model->sideChat(); }

bool SideChatPanel::canSend() const
{
    return !trimmed(state().draft(), WhiteSpace::Unicode).empty() && !state().isAwaitingAnswer() && blockerText().isEmpty();
}

QString SideChatPanel::blockerText() const
{
    const auto chat = state().conversation().lock();
    if (!chat) return QString::fromUtf8(SideChatState::goneText);
    const auto blocker = chat->sideQuestionBlocker();
    return blocker ? QString::fromStdString(*blocker) : QString();
}

void SideChatPanel::submit()
{
    if (!canSend()) return;
    const std::string question = state().draft();
    state().setDraft("");
    state().ask(question);
}

std::vector<QString> SideChatPanel::rowTexts() const
{
    std::vector<QString> texts;
    for (int index = 0; index < m_rowsLayout->count(); ++index) {
        QWidget *row = m_rowsLayout->itemAt(index)->widget();
        if (!row || !row->isVisibleTo(m_rows)) continue;
        if (auto *label = qobject_cast<QLabel *>(row)) texts.push_back(label->text());
        else if (auto *answer = dynamic_cast<SideChatAnswerView *>(row)) texts.push_back(answer->plainText());
    }
    return texts;
}

std::vector<SideChatAnswerView *> SideChatPanel::answerViews() const
{
    std::vector<SideChatAnswerView *> views;
    for (int index = 0; index < m_rowsLayout->count(); ++index)
        if (auto *answer = dynamic_cast<SideChatAnswerView *>(m_rowsLayout->itemAt(index)->widget())) views.push_back(answer);
    return views;
}

void SideChatPanel::render()
{
    const SideChatState &side = state();
    setWindowTitle(QString::fromStdString(side.title()));
    m_clear->setVisible(!side.exchanges().empty());
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (side.exchanges().empty()) {
        m_rowsLayout->addWidget(plainLabel(QStringLiteral("Ask a quick question about this chat."), m_rows, 11, true));
        m_rowsLayout->addWidget(plainLabel(QStringLiteral("The turn in flight keeps running, and nothing here reaches it. "
                                                          "No tools \u2014 it answers from the conversation alone."),
                                           m_rows, 10, true));
    }
    for (const SideChatState::Exchange &exchange : side.exchanges()) {
        m_rowsLayout->addWidget(plainLabel(QString::fromStdString(exchange.question), m_rows, 12, true));
        if (exchange.failure) {
            m_rowsLayout->addWidget(plainLabel(QStringLiteral("\u26a0 ") + QString::fromStdString(*exchange.failure), m_rows, 11, true));
        } else if (exchange.answer) {
            if (exchange.fallbackNotice) m_rowsLayout->addWidget(plainLabel(QString::fromStdString(*exchange.fallbackNotice), m_rows, 10, true));
            if (exchange.synthetic) {
                m_rowsLayout->addWidget(plainLabel(QString::fromStdString(*exchange.answer), m_rows, 11, true));
            } else {
                // Answers read as the agent's prose does in a chat, one point
                // above the editor's text.
                const bool dark = palette().color(QPalette::Window).lightness() < 128;
                auto *answer = new SideChatAnswerView(*exchange.answer, editorFontSize(appDefaults()) + 1, dark, m_rows);
                std::weak_ptr<AppModel> weak = m_model;
                answer->onLink = [weak](const std::string &link) {
                    auto model = weak.lock();
                    if (!model) return;
                    auto pane = model->activeDocumentPane();
                    model->openLink(link, pane ? pane : model->activePane());
                };
                m_rowsLayout->addWidget(answer);
            }
        } else {
            m_rowsLayout->addWidget(plainLabel(QStringLiteral("Asking\u2026"), m_rows, 11, true));
        }
    }
    m_rowsLayout->addStretch(1);
    for (QWidget *row : m_rows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) row->show();
    const QString blocker = blockerText();
    m_composer->setVisible(blocker.isEmpty());
    m_send->setVisible(blocker.isEmpty());
    m_blocker->setVisible(!blocker.isEmpty());
    m_blocker->setText(blocker);
    if (m_composer->toPlainText().toStdString() != side.draft()) {
        m_syncingDraft = true;
        m_composer->setPlainText(QString::fromStdString(side.draft()));
        m_composer->moveCursor(QTextCursor::End);
        m_syncingDraft = false;
    }
    m_send->setEnabled(canSend());
}

bool SideChatPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_composer && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SideChatPanel::closeEvent(QCloseEvent *event)
{
    state().clear();
    QWidget::closeEvent(event);
}

} // namespace tamb
