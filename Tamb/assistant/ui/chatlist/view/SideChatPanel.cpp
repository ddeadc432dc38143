#include "assistant/ui/chatlist/view/SideChatPanel.h"
#include "foundation/view/KeyboardReturn.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>

#include <cmath>
#include <unordered_map>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "assistant/ui/side/SideChatState.h"
#include "assistant/ui/composer/ComposerLayout.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "foundation/Utf8.h"
#include "look/glass/ChromeFade.h"
#include "assistant/ui/chatlist/view/SideChatAnswerView.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "look/palette/EditorPalette.h"
#include "git/CommitHoverSource.h"
#include "editor/view/DocMenu.h"
#include "look/glyphs/FileGlyphs.h"
#include "editor/model/EditorPane.h"
#include "foundation/DefaultsStore.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/WhiteSpace.h"
#include "assistant/ui/chatlist/view/SideChatWorkspace.h"

namespace tamb {

namespace {

bool darkPalette(const QWidget *widget) { return widget->palette().color(QPalette::Window).lightness() < 128; }

// The inks of the panel's lesser texts.
enum class Tone { Secondary, Tertiary };

void setTone(QLabel *label, Tone tone)
{
    const bool dark = darkPalette(label);
    QPalette inks = label->palette();
    inks.setColor(QPalette::WindowText, tone == Tone::Tertiary ? EditorPalette::tertiaryLabelColor(dark) : EditorPalette::secondaryLabelColor(dark));
    label->setPalette(inks);
    label->setForegroundRole(QPalette::WindowText);
}

// Text shown as it stands: selectable, never a link, never rich text. Its
// size is in the pixels the answers' prose is set in: in the font's own
// points a 12 question stood taller than the 13 answer under it.
QLabel *plainLabel(const QString &text, QWidget *parent, double pointSize, bool secondary, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(int(std::lround(pointSize)));
    font.setWeight(weight);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One of our symbols, drawn at a text size in the label's secondary ink.
class SymbolMark final : public QWidget {
public:
    SymbolMark(std::string symbol, double pointSize, QWidget *parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_pointSize(pointSize)
    {
        setObjectName(QStringLiteral("sideChatSymbol"));
        setProperty("symbol", QString::fromStdString(m_symbol));
        const int side = int(std::ceil(pointSize * 1.4));
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        FileGlyphs::paintSymbol(painter, m_symbol, QRectF(rect()).center(), m_pointSize, FileIcon::Weight::Regular,
                                EditorPalette::secondaryLabelColor(darkPalette(this)));
    }

private:
    std::string m_symbol;
    double m_pointSize;
};

// A label after its symbol: a failed question, a synthetic answer.
QWidget *symbolLine(const std::string &symbol, const QString &text, double pointSize, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setProperty("symbol", QString::fromStdString(symbol));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new SymbolMark(symbol, pointSize, line), 0, Qt::AlignTop);
    row->addWidget(plainLabel(text, line, pointSize, true), 1);
    return line;
}

// "Asking…" with the running step's bright bands sweeping through it.
class AskingLine final : public QWidget {
public:
    static constexpr double floor = 0.66;
    explicit AskingLine(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sideChatAsking"));
        QFont small = font();
        small.setPixelSize(11);
        setFont(small);
        setFixedHeight(int(std::ceil(QFontMetricsF(small).height())));
    }
    QString text() const { return QStringLiteral("Asking\u2026"); }
    bool shimmering() const { return bool(m_tick); }

protected:
    void showEvent(QShowEvent *) override
    {
        if (!m_tick) m_tick = MotionTicker::shared().subscribe([this] { update(); });
    }
    void hideEvent(QHideEvent *) override { m_tick.reset(); }
    void paintEvent(QPaintEvent *) override
    {
        const double ratio = devicePixelRatioF();
        QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter inner(&image);
            inner.setFont(font());
            inner.setPen(EditorPalette::secondaryLabelColor(darkPalette(this)));
            inner.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text());
        }
        const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
        SparkShimmer::applyMask(image, QRectF(0, 0, textWidth, height()), floor, MotionTicker::shared().phase(SparkShimmer::period));
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image);
    }

private:
    MotionTicker::Token m_tick;
};

// The send button: the filled up-arrow circle at 22 points, in the accent
// while a question can go, else in the tertiary ink.
class SendButton final : public QToolButton {
public:
    static constexpr double pointSize = 22;
    explicit SendButton(QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("sideChatSend"));
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
        const int side = int(std::ceil(pointSize * 1.1));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool dark = darkPalette(this);
        const QColor ink = isEnabled() ? EditorPalette::accentColor(dark) : EditorPalette::tertiaryLabelColor(dark);
        FileGlyphs::paintSymbol(painter, "arrow.up.circle.fill", QRectF(rect()).center(), pointSize, FileIcon::Weight::Regular, ink);
    }
};

// The header's ground: the editor's background at 85 % over the rows that
// scroll under it (no blur here), and the separator's hairline along its
// bottom, 12 in from either side.
class HeaderBackdrop final : public QWidget {
public:
    explicit HeaderBackdrop(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("sideChatHeader")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool dark = darkPalette(this);
        ChromeFade fade;
        fade.edge = ChromeFade::Edge::Top;
        fade.canvas = EditorPalette::background(dark);
        fade.peak = 0.85;
        fade.rampHeight = 0;
        fade.paint(painter, QRectF(rect()));
        QColor hairline = palette().color(QPalette::WindowText);
        hairline.setAlphaF(dark ? 0.16 : 0.1);
        painter.fillRect(QRect(12, height() - 1, std::max(0, width() - 24), 1), hairline);
    }
};

} // namespace

// The composer's area over the foot of the list: the text input and the
// send button, or the reason no question can go. Its ground is the editor's
// background at 85 %, solid over its lower 55 % and fading out towards its
// top, so the rows scrolling under it fade rather than end at an edge.
class SideComposerArea final : public QWidget {
public:
    // The send button sits 3.5 above the row's foot and reaches 3.5 into
    // its trailing margin.
    static constexpr double sendLift = 3.5;

    explicit SideComposerArea(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sideChatComposerArea"));
        text = new ComposerTextView(nullptr, this);
        text->setObjectName(QStringLiteral("sideChatComposer"));
        text->setBands(0, 0);
        text->setTrailingReserve(0);
        // Six lines of the composer's font and its padding; then it scrolls.
        text->setMaxHeight(6 * ComposerTextView::composerLineHeight() + ComposerLayout::textPadding);
        m_changed = text->textDidChange.connect([this](wordloom::TextView &) {
            fit();
            if (onTextChange) onTextChange();
        });
        send = new SendButton(this);
        blocker = plainLabel(QString(), this, 10, true);
        blocker->setObjectName(QStringLiteral("sideChatBlocker"));
        blocker->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    ComposerTextView *text;
    QToolButton *send;
    QLabel *blocker;
    std::function<void()> onHeightChange;
    std::function<void()> onTextChange;

    void showBlocker(const QString &reason)
    {
        const bool blocked = !reason.isEmpty();
        text->setVisible(!blocked);
        send->setVisible(!blocked);
        blocker->setVisible(blocked);
        blocker->setText(reason);
        place();
    }
    int textHeight(double width) const { return int(std::ceil(text->fieldHeight(std::max(1.0, width)))); }
    int areaHeight() const
    {
        if (blocker->isVisibleTo(this)) return 24 + blocker->heightForWidth(std::max(1, width() - 24));
        return 10 + std::max(textHeight(textWidth()), int(std::ceil(send->height() + sendLift)));
    }
    void place()
    {
        if (blocker->isVisibleTo(this)) {
            blocker->setGeometry(12, 12, std::max(0, width() - 24), std::max(0, areaHeight() - 24));
        } else {
            const int field = textHeight(textWidth());
            const int inner = areaHeight() - 10;
            // The text's own leading pad stands for the row's leading margin.
            text->setGeometry(QRectF(12 - ComposerLayout::leadingPad, 5 + inner - field, textWidth(), field).toAlignedRect());
            send->move(int(std::lround(12 - ComposerLayout::leadingPad + textWidth() + 6)),
                       int(std::lround(5 + inner - sendLift - send->height())));
        }
        if (height() != areaHeight() && onHeightChange) onHeightChange();
        update();
    }
    void fit()
    {
        if (height() != areaHeight() && onHeightChange) onHeightChange();
        else place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor ground = EditorPalette::background(darkPalette(this));
        QColor clear = ground;
        ground.setAlphaF(0.85f);
        clear.setAlphaF(0);
        QLinearGradient fade(QPointF(0, height()), QPointF(0, 0));
        fade.setColorAt(0, ground);
        fade.setColorAt(0.55, ground);
        fade.setColorAt(1, clear);
        painter.fillRect(rect(), fade);
    }

private:
    // The row's width less its margins, the gap and the send button's frame.
    double textWidth() const
    {
        return std::max(1.0, width() - (12 - ComposerLayout::leadingPad) - 12 - 6 - (send->width() - sendLift));
    }
    wordloom::EngineConnection m_changed;
};

SideChatPanel::SideChatPanel(std::shared_ptr<SideChatWorkspace> model, QWidget *window)
    : QWidget(window, Qt::Tool), m_model(std::move(model))
{
    setObjectName(QStringLiteral("sideChatPanel"));
    setWindowTitle(QStringLiteral("Side Chat"));
    resize(defaultWidth, defaultHeight);
    setMinimumSize(minimumWidth, minimumHeight);
    // The panel travels with its window.
    window->installEventFilter(this);
    // Closed (the window-close command, its close button), it gives the
    // keyboard back to the window's view that held it when it showed.
    giveKeyboardBackOnClose(this);
    // The list fills the panel; the header and the composer lie over it.
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(12, 0, 12, 12);
    m_rowsLayout->setSpacing(16);
    m_scroll->setWidget(m_rows);
    // The rows lie on the panel's own ground.
    m_rows->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);

    auto *header = m_header = new HeaderBackdrop(this);
    auto *headerRow = new QHBoxLayout(header);
    // 9.5 under the texts, laid out on whole points.
    headerRow->setContentsMargins(12, 4, 12, 9);
    headerRow->setSpacing(6);
    headerRow->addWidget(new SymbolMark("bubble.left.and.text.bubble.right", 13, header), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    // Two one-line texts.
    m_title = plainLabel(QStringLiteral("Side Chat"), header, 11, false, QFont::Medium);
    m_title->setWordWrap(false);
    titles->addWidget(m_title);
    QLabel *subtitle = m_subtitle = plainLabel(QStringLiteral("Doesn't affect the Assistant session"), header, 10, true);
    subtitle->setObjectName(QStringLiteral("sideChatSubtitle"));
    subtitle->setWordWrap(false);
    subtitle->setForegroundRole(QPalette::WindowText);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(4);
    m_clear = new QPushButton(QStringLiteral("Clear"), header);
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    QFont clearFont = m_clear->font();
    clearFont.setPixelSize(10);
    m_clear->setFont(clearFont);
    // A link, as wide as its word: the header's texts keep the room.
    m_clear->setFixedWidth(QFontMetrics(clearFont).horizontalAdvance(m_clear->text()) + 8);
    headerRow->addWidget(m_clear);
    applyInks();

    m_composerArea = new SideComposerArea(this);
    m_composer = m_composerArea->text;
    m_send = m_composerArea->send;
    m_blocker = m_composerArea->blocker;
    m_composer->setPlaceholder(QStringLiteral("Ask a side question\u2026"));
    m_composer->onSubmit = [this] { submit(); };
    m_send->setToolTip(QStringLiteral("Ask (Return) \u2014 Shift+Return for a new line"));
    m_composerArea->onHeightChange = [this] { placeLayers(); };
    m_composerArea->onTextChange = [this] {
        if (m_syncingDraft) return;
        state().setDraft(utf8FromUtf16(m_composer->text16()));
        m_send->setEnabled(canSend());
    };
    placeLayers();

    connect(m_clear, &QPushButton::clicked, this, [this] { state().clear(); });
    connect(m_send, &QToolButton::clicked, this, [this] { submit(); });
    SideChatState &side = state();
    m_connections.push_back(side.exchangesChanged.connect([this] {
        const SideChatState &now = state();
        const std::optional<std::string> lastAnswer = now.exchanges().empty() ? std::nullopt : now.exchanges().back().answer;
        const bool moved = now.exchanges().size() != m_shownCount || lastAnswer != m_shownLastAnswer;
        m_shownCount = now.exchanges().size();
        m_shownLastAnswer = lastAnswer;
        render();
        if (now.exchanges().empty()) {
            scrollToTop();
        } else if (moved) {
            // The newest exchange comes to the top once the rows have their places.
            QMetaObject::invokeMethod(this, [this] { scrollToLatest(); }, Qt::QueuedConnection);
        }
    }));
    m_connections.push_back(side.draftChanged.connect([this] { syncComposer(); }));
    // Answers are set one point above the editor's text, at its size now.
    m_fontSize = appDefaults().observeChanges([this](const std::string &key) {
        if (key == kEditorFontSizeKey) render();
    });
    m_connections.push_back(side.conversationChanged.connect([this] { render(); }));
    // The chat retitled, ready for questions, or gone: the title and the
    // composer follow; the exchanges stay as they are.
    m_connections.push_back(side.chatChanged.connect([this] {
        setWindowTitle(QString::fromStdString(state().title()));
        syncComposer();
    }));
    render();
    m_built = true;
}

SideChatPanel::~SideChatPanel() = default;

SideChatPanel *SideChatPanel::show(const std::shared_ptr<SideChatWorkspace> &model, QWidget *window)
{
    SideChatPanel *panel = of(window);
    if (!panel) panel = new SideChatPanel(model, window);
    if (!panel->isVisible()) {
        // Shown again after a close: back at the window's top right, at the size the user left it.
        const QRect frame = window->frameGeometry();
        panel->move(frame.x() + frame.width() - panel->width() - 24, frame.top() + 48);
    }
    panel->render();
    panel->QWidget::show();
    panel->raise();
    panel->activateWindow();
    // Each showing puts the keyboard in the composer, its caret at the end.
    panel->m_composer->takeFocus(true);
    return panel;
}

SideChatPanel *SideChatPanel::of(QWidget *window)
{
    // The class has no meta-object of its own: qobject_cast would take any widget.
    for (QObject *child : window->children())
        if (auto *panel = dynamic_cast<SideChatPanel *>(child)) return panel;
    return nullptr;
}

SideChatState &SideChatPanel::state() const { return m_model->sideChatState(); }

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

namespace {

// The rows' widgets in order, each exchange's parts in its own order.
void collectRowWidgets(QLayout *layout, std::vector<QWidget *> &widgets)
{
    for (int index = 0; index < layout->count(); ++index) {
        QWidget *row = layout->itemAt(index)->widget();
        if (!row) continue;
        if (row->property("exchange").isValid() && row->layout()) collectRowWidgets(row->layout(), widgets);
        else widgets.push_back(row);
    }
}

} // namespace

std::vector<QString> SideChatPanel::rowTexts() const
{
    std::vector<QString> texts;
    std::vector<QWidget *> widgets;
    collectRowWidgets(m_rowsLayout, widgets);
    for (QWidget *row : widgets) {
        if (!row->isVisibleTo(m_rows)) continue;
        if (auto *label = qobject_cast<QLabel *>(row)) texts.push_back(label->text());
        else if (auto *answer = dynamic_cast<SideChatAnswerView *>(row)) texts.push_back(answer->plainText());
        else if (auto *asking = dynamic_cast<AskingLine *>(row)) texts.push_back(asking->text());
        else if (row->property("symbol").isValid()) texts.push_back(row->findChild<QLabel *>()->text());
    }
    return texts;
}

std::vector<std::string> SideChatPanel::rowSymbols() const
{
    std::vector<std::string> symbols;
    std::vector<QWidget *> widgets;
    collectRowWidgets(m_rowsLayout, widgets);
    for (QWidget *row : widgets) {
        if (!row->isVisibleTo(m_rows)) continue;
        if (qobject_cast<QLabel *>(row) || dynamic_cast<SideChatAnswerView *>(row) || dynamic_cast<AskingLine *>(row)) symbols.emplace_back();
        else if (row->property("symbol").isValid()) symbols.push_back(row->property("symbol").toString().toStdString());
    }
    return symbols;
}

std::vector<SideChatAnswerView *> SideChatPanel::answerViews() const
{
    std::vector<SideChatAnswerView *> views;
    std::vector<QWidget *> widgets;
    collectRowWidgets(m_rowsLayout, widgets);
    for (QWidget *row : widgets)
        if (auto *answer = dynamic_cast<SideChatAnswerView *>(row)) views.push_back(answer);
    return views;
}

SideExchangeRow::SideExchangeRow(const SideChatState::Exchange &exchange, double bodySize, std::weak_ptr<SideChatWorkspace> model, QWidget *parent)
    : QWidget(parent), m_exchange(exchange), m_bodySize(bodySize), m_dark(darkPalette(parent))
{
    QWidget *row = this;
    row->setProperty("exchange", QString::fromStdString(exchange.id.toString()));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7.5);
    column->addWidget(plainLabel(QString::fromStdString(exchange.question), row, 12, true, QFont::Medium));
    if (exchange.failure) {
        column->addWidget(symbolLine("exclamationmark.triangle", QString::fromStdString(*exchange.failure), 11, row));
    } else if (exchange.answer) {
        if (exchange.fallbackNotice) {
            QLabel *notice = plainLabel(QString::fromStdString(*exchange.fallbackNotice), row, 10, true);
            notice->setObjectName(QStringLiteral("sideChatFallbackNotice"));
            setTone(notice, Tone::Tertiary);
            column->addWidget(notice);
        }
        if (exchange.synthetic) {
            // What the app says for the agent (no agent answer came): plain, marked as such.
            column->addWidget(symbolLine("wrench.and.screwdriver", QString::fromStdString(*exchange.answer), 11, row));
        } else {
            // Answers read as the agent's prose does in a chat, one point
            // above the editor's text.
            auto *answer = new SideChatAnswerView(*exchange.answer, bodySize + 1, darkPalette(parent), row);
            std::weak_ptr<SideChatWorkspace> weak = model;
            const auto linkPane = [weak] {
                auto model = weak.lock();
                return model ? model->sideChatLinkPane() : nullptr;
            };
            answer->onLink = [weak, linkPane](const std::string &link) {
                if (auto model = weak.lock()) model->followSideChatLink(link, linkPane());
            };
            // A link's menu offers what a link in a document does (open,
            // open beside, copy, write a mail), for the window's document pane.
            answer->linkMenu = [weak, linkPane](const std::string &link) -> QMenu * {
                auto model = weak.lock();
                auto pane = linkPane();
                if (!model || !pane) return nullptr;
                const std::vector<DocMenuEntry> entries = model->sideChatLinkMenuEntries(link, pane);
                return entries.empty() ? nullptr : makeDocMenu(entries);
            };
            // Commit hashes are looked up in the workspace's repository and
            // open in the window; a window without a folder has none.
            answer->commitHover = [weak]() -> std::optional<CommitHoverSource> {
                auto model = weak.lock();
                if (!model || !model->sideChatRoot()) return std::nullopt;
                const std::string root = *model->sideChatRoot();
                return CommitHoverSource{root, [weak, root](const BlameCommit &commit) {
                                             if (auto held = weak.lock()) held->showSideChatCommit(commit, root);
                                         }};
            };
            column->addWidget(answer);
        }
    } else {
        column->addWidget(new AskingLine(row));
    }
}

void SideChatPanel::render()
{
    const SideChatState &side = state();
    setWindowTitle(QString::fromStdString(side.title()));
    m_clear->setVisible(!side.exchanges().empty());
    // Rows that still show their exchange as it is stay (a selection in an
    // earlier answer survives a new question); the others are made anew.
    const double bodySize = editorFontSize(appDefaults());
    const bool dark = darkPalette(m_rows);
    std::unordered_map<std::string, SideExchangeRow *> kept;
    for (SideExchangeRow *row : m_exchangeRows) kept.emplace(row->property("exchange").toString().toStdString(), row);
    std::vector<SideExchangeRow *> rows;
    rows.reserve(side.exchanges().size());
    for (const SideChatState::Exchange &exchange : side.exchanges()) {
        const auto found = kept.find(exchange.id.toString());
        if (found != kept.end() && found->second->shows(exchange, bodySize, dark)) {
            rows.push_back(found->second);
            kept.erase(found);
        } else {
            rows.push_back(new SideExchangeRow(exchange, bodySize, m_model, m_rows));
        }
    }
    for (const auto &[id, row] : kept) delete row;
    m_exchangeRows = std::move(rows);
    // The layout is laid again in the rows' order; its widgets are not its own to delete.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) delete item;
    if (side.exchanges().empty() && !m_emptyState) {
        auto *top = new QWidget(m_rows);
        top->setObjectName(QStringLiteral("side-chat-top"));
        auto *column = new QVBoxLayout(top);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(4);
        top->setProperty("exchange", QString());
        column->addWidget(plainLabel(QStringLiteral("Ask a quick question about this chat."), top, 11, true));
        QLabel *detail = plainLabel(QStringLiteral("The turn in flight keeps running, and nothing here reaches it. "
                                                   "No tools \u2014 it answers from the conversation alone."),
                                    top, 10, true);
        setTone(detail, Tone::Tertiary);
        column->addWidget(detail);
        m_emptyState = top;
    } else if (!side.exchanges().empty() && m_emptyState) {
        delete m_emptyState;
        m_emptyState = nullptr;
    }
    if (m_emptyState) m_rowsLayout->addWidget(m_emptyState);
    for (SideExchangeRow *row : m_exchangeRows) m_rowsLayout->addWidget(row);
    m_lastRow = m_exchangeRows.empty() ? nullptr : m_exchangeRows.back();
    if (m_lastRow && !m_filler) {
        // Room below the newest exchange, so that it can scroll to the top.
        m_filler = new QWidget(m_rows);
        m_filler->setObjectName(QStringLiteral("sideChatFiller"));
    } else if (!m_lastRow && m_filler) {
        delete m_filler;
        m_filler = nullptr;
    }
    if (m_filler) m_rowsLayout->addWidget(m_filler);
    m_rowsLayout->addStretch(1);
    for (QWidget *row : m_rows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) row->show();
    updateFiller();
    syncComposer();
}

void SideChatPanel::syncComposer()
{
    const SideChatState &side = state();
    m_composerArea->showBlocker(blockerText());
    if (utf8FromUtf16(m_composer->text16()) != side.draft()) {
        m_syncingDraft = true;
        m_composer->syncText(side.draft());
        m_syncingDraft = false;
    }
    m_send->setEnabled(canSend());
}

QString SideChatPanel::composerText() const { return QString::fromStdU16String(m_composer->text16()); }

int SideChatPanel::composerHeight(int lines) const
{
    // Measured as the field measures its own text, at its width.
    QStringList text;
    for (int line = 0; line < std::max(1, lines); ++line) text << QStringLiteral("x");
    const double line = ComposerTextView::composerLineHeight();
    const double measured = ComposerTextView::measureTextHeight(text.join(QLatin1Char('\n')), ComposerLayout::containerWidth(m_composer->width(), 0));
    return int(std::ceil(ComposerLayout::fieldHeight(measured, 6 * line + ComposerLayout::textPadding, line, 0, 0)));
}

int SideChatPanel::headerHeight() const { return m_header->height(); }

int SideChatPanel::composerAreaHeight() const { return m_composerArea->height(); }

void SideChatPanel::placeLayers()
{
    const int header = std::max(m_header->sizeHint().height(), m_header->minimumSizeHint().height());
    m_scroll->setGeometry(rect());
    m_header->setGeometry(0, 0, width(), header);
    m_composerArea->resize(width(), m_composerArea->height());
    const int composer = m_composerArea->areaHeight();
    m_composerArea->setGeometry(0, height() - composer, width(), composer);
    m_header->raise();
    m_composerArea->raise();
    // The first row clears the header by 8, the last the composer: the rows
    // scroll on under both.
    const QMargins margins(12, header + 8, 12, 12 + composer);
    if (m_rowsLayout->contentsMargins() != margins) m_rowsLayout->setContentsMargins(margins);
    updateFiller();
}

void SideChatPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLayers();
}

int SideChatPanel::bottomFillerHeight() const
{
    if (!m_lastRow) return 0;
    const int width = m_lastRow->width() > 0 ? m_lastRow->width() : std::max(1, m_scroll->viewport()->width() - 24);
    const int last = m_lastRow->layout()->totalHeightForWidth(width);
    return std::max(12, m_scroll->viewport()->height() - headerHeight() - composerAreaHeight() - last - 24);
}

void SideChatPanel::updateFiller()
{
    if (m_filler) m_filler->setFixedHeight(bottomFillerHeight());
}

void SideChatPanel::scrollToTop()
{
    if (m_scrollAnimation) m_scrollAnimation->stop();
    m_scroll->verticalScrollBar()->setValue(0);
}

void SideChatPanel::scrollToLatest()
{
    if (!m_lastRow) return;
    m_rows->layout()->activate();
    updateFiller();
    m_rows->layout()->activate();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The row's top at the top of the visible area, under the header.
    const int target = std::clamp(m_lastRow->y() - contentTop(), bar->minimum(), bar->maximum());
    if (!m_scrollAnimation) {
        m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
        m_scrollAnimation->setDuration(scrollMilliseconds);
        m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    }
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

bool SideChatPanel::event(QEvent *event)
{
    // The window-close command closes the panel while it has the keyboard.
    // The panel claims the key before any shortcut is looked up, so the
    // Close of the window under it never competes for it.
    const bool closeKey = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                          static_cast<QKeyEvent *>(event)->matches(QKeySequence::Close);
    if (closeKey && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (closeKey) {
        close();
        return true;
    }
    return QWidget::event(event);
}

bool SideChatPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Move && isVisible()) {
        const auto *moved = static_cast<QMoveEvent *>(event);
        move(pos() + moved->pos() - moved->oldPos());
    }
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) updateFiller();
    return QWidget::eventFilter(watched, event);
}

QColor SideChatPanel::groundColor(const QColor &window, const QColor &editor)
{
    const auto mix = [](double under, double over) { return int(std::lround(under * 0.4 + over * 0.6)); };
    return QColor(mix(window.red(), editor.red()), mix(window.green(), editor.green()), mix(window.blue(), editor.blue()));
}

int SideChatPanel::headerBottom() const { return m_header->geometry().bottom() + 1; }

JSONValue SideChatPanel::report() const
{
    JSONValue::Array exchanges;
    for (const SideChatState::Exchange &exchange : state().exchanges()) {
        JSONValue entry = JSONValue::object({{"question", exchange.question}});
        if (exchange.answer) entry["answer"] = *exchange.answer;
        if (exchange.failure) entry["failure"] = *exchange.failure;
        exchanges.push_back(std::move(entry));
    }
    return JSONValue::object({{"visible", isVisible()},
                              {"title", windowTitle().toStdString()},
                              {"exchanges", JSONValue::array(std::move(exchanges))}});
}

void SideChatPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = darkPalette(this);
    painter.fillRect(rect(), groundColor(palette().color(QPalette::Window), EditorPalette::background(dark)));
}

// The header's inks that mix the appearance's colours: the subtitle, the
// text's ink 60 % of the way to the editor's background in a perceptual
// space (so it fades as far on dark grounds as on light), and the Clear link
// in the accent.
void SideChatPanel::applyInks()
{
    const bool dark = darkPalette(this);
    QPalette inks = m_subtitle->palette();
    inks.setColor(QPalette::WindowText,
                  EditorPalette::mixPerceptually(palette().color(QPalette::WindowText), EditorPalette::background(dark), 0.6));
    m_subtitle->setPalette(inks);
    QPalette link = m_clear->palette();
    link.setColor(QPalette::ButtonText, EditorPalette::accentColor(dark));
    m_clear->setPalette(link);
}

// A change of appearance mixes the header's inks again and sets the answers
// anew, whose prose styles take their colours when they are laid out. That
// waits a turn of the event loop: the editor palette reads the desktop's new
// colours only once the application itself hears of them, after its widgets.
void SideChatPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !m_built || m_appearanceQueued) return;
    m_appearanceQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_appearanceQueued = false;
        applyInks();
        render();
    });
}

void SideChatPanel::closeEvent(QCloseEvent *event)
{
    state().clear();
    QWidget::closeEvent(event);
}

} // namespace tamb
