#include "shell/AcknowledgementsPanel.h"
#include "foundation/view/AppFont.h"
#include "foundation/view/ClearField.h"
#include "richtext/RichTextFonts.h"

#include "foundation/WhiteSpace.h"
#include "shell/AcknowledgementNotices.h"
#include "shell/CentredPanel.h"
#include "foundation/view/KeyboardReturn.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextDocument>

#include <cmath>
#include <memory>
#include <set>
#include <QtWidgets/QVBoxLayout>

#include <sstream>
#include <vector>

namespace tamb::shell {

namespace Acknowledgements {

const std::vector<Component> &components()
{
    static const std::vector<Component> table = [] {
        std::vector<Component> rows;
        for (const AcknowledgementNotice &notice : acknowledgementNotices())
            rows.push_back({notice.name, notice.license, std::string(trimmed(notice.text, WhiteSpace::Ascii))});
        return rows;
    }();
    return table;
}

std::string unwrapped(const std::string &text)
{
    std::vector<std::string> paragraphs;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find("\n\n", start);
        const std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::istringstream lines(paragraph);
        std::string joined;
        for (std::string line; std::getline(lines, line);) {
            const std::string_view kept = trimmed(line, WhiteSpace::SpacesAndTabs);
            if (kept.empty()) continue;
            if (!joined.empty()) joined += ' ';
            joined += kept;
        }
        paragraphs.push_back(joined);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    std::string result;
    for (size_t i = 0; i < paragraphs.size(); ++i) result += (i ? "\n\n" : "") + paragraphs[i];
    return result;
}

Component licenseComponent(const std::string &text)
{
    const size_t feed = text.find('\n');
    const std::string title = feed == std::string::npos ? std::string() : text.substr(0, feed);
    const std::string rest = feed == std::string::npos ? text : text.substr(feed + 1);
    return {"Tamb", std::string(trimmed(title, WhiteSpace::Ascii)), unwrapped(std::string(trimmed(rest, WhiteSpace::Ascii)))};
}

const std::optional<Component> &ownLicense()
{
    static const std::optional<Component> own = []() -> std::optional<Component> {
        const std::string_view text = ownLicenseText();
        if (text.empty()) return std::nullopt;
        return licenseComponent(std::string(text));
    }();
    return own;
}

} // namespace Acknowledgements

namespace {

// The notices' fixed-pitch face at 10.5 of the application's pixels (the
// cards' other sizes, 13 and 11, are pixels too): a pixel size takes whole
// numbers only, so the half comes through the rich text's own points.
QFont noticeFont()
{
    QFont face(QStringLiteral("monospace"));
    face.setStyleHint(QFont::TypeWriter);
    return withTextSize(face, 10.5);
}

bool isDarkWindow(const QWidget &widget) { return widget.palette().color(QPalette::Window).lightnessF() < 0.5; }

// A rounded card, radius 12, in a faint fill of the appearance.
class CardView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(card, isDarkWindow(*this) ? QColor::fromRgbF(1, 1, 1, 0.05f) : QColor::fromRgbF(0, 0, 0, 0.028f));
    }
};

// A notice's text: selectable, not editable, wrapped to the card's width
// (anywhere, when a word is wider than the card), and as tall as its text
// at that width. Widths within half a point lay nothing out again.
//
// The height comes from the view's own layout of its text, made anyway
// at the width the view gets: a layout's questions at other widths (its
// size hints, a window on its way to its size) get an estimate, and the
// view asks for its geometry again once its text is laid out at a new
// width. A notice is laid out once a width, not once a question.
class LicenseTextView final : public QTextEdit {
public:
    explicit LicenseTextView(QWidget *parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        // Selectable by the pointer, to copy a notice; no caret: the keys
        // scroll the window's column of cards.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::ClickFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        clearFieldGround(this);
        document()->setDocumentMargin(0);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(document(), &QTextDocument::contentsChanged, this, [this] {
            m_laidOut = {0, 0};
            updateGeometry();
        });
    }
    bool hasHeightForWidth() const override { return true; }
    // Shows `heading`, and `body` under it once filled in.
    void setContent(QString heading, QString body, const QString &bodyText)
    {
        m_heading = std::move(heading);
        m_body = std::move(body);
        m_bodyLines.clear();
        for (const QStringView line : QStringView(bodyText).split(QLatin1Char('\n'))) m_bodyLines.push_back(int(line.size()));
        m_filled = m_body.isEmpty();
        setHtml(m_heading);
    }
    // Sets the body in; nothing when it is in already.
    void fillIn()
    {
        if (m_filled) return;
        m_filled = true;
        setHtml(m_heading + m_body);
    }
    bool isFilled() const { return m_filled; }

    int heightForWidth(int width) const override
    {
        const int body = m_filled ? 0 : bodyEstimate(width);
        QTextDocument *text = document();
        if (std::abs(text->textWidth() - width) < 0.5 && text->textWidth() > 0) {
            const int height = int(std::ceil(text->size().height()));
            m_laidOut = {width, height};
            return height + body;
        }
        // The text's area stays about the same as it reflows.
        if (m_laidOut.first > 0)
            return body + std::max(1, int(std::ceil(double(m_laidOut.second) * m_laidOut.first / std::max(width, 1))));
        const QFontMetricsF metrics(font());
        const double lines = text->characterCount() * metrics.averageCharWidth() / std::max(width, 1) + text->blockCount();
        return body + int(std::ceil(lines * metrics.lineSpacing()));
    }
    QSize sizeHint() const override { return QSize(QTextEdit::sizeHint().width(), heightForWidth(width() > 0 ? width() : 400)); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        if (std::abs(width() - m_lastWidth) > 0.5) {
            m_lastWidth = width();
            // The text is laid out at this width now: the height it asks
            // for is its own.
            updateGeometry();
        }
    }

private:
    // The body's height at `width` before it is filled in: its lines, each
    // wrapped at the columns of its fixed-pitch face.
    int bodyEstimate(int width) const
    {
        const QFontMetricsF metrics(noticeFont());
        const double columns = std::max(1.0, std::floor(width / std::max(metrics.horizontalAdvance(QLatin1Char('M')), 1.0)));
        double lines = 0;
        for (const int length : m_bodyLines) lines += std::max(1.0, std::ceil(length / columns));
        return int(std::ceil(lines * metrics.lineSpacing()));
    }

    QString m_heading;
    QString m_body;
    std::vector<int> m_bodyLines; // the body's lines, in characters
    bool m_filled = true;
    double m_lastWidth = -1;
    // The last width the text was laid out at, and its height there.
    mutable std::pair<int, int> m_laidOut{0, 0};
};

QWidget *card(const Acknowledgements::Component &component, QWidget *parent)
{
    auto *view = new CardView(parent);
    view->setObjectName(QString::fromStdString("card:" + component.name));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(18, 16, 18, 16);
    auto *text = new LicenseTextView(view);
    text->setObjectName(QStringLiteral("notice"));
    const QString secondary = text->palette().color(QPalette::PlaceholderText).name();
    QString heading = QStringLiteral("<div style=\"margin-bottom:8px\"><span style=\"font-size:13px; font-weight:600\">%1</span>"
                                     "<span style=\"font-size:11px; color:%3\">&nbsp;&nbsp;%2</span></div>")
                          .arg(QString::fromStdString(component.name).toHtmlEscaped(), QString::fromStdString(component.license).toHtmlEscaped(),
                               secondary);
    const QString notice = QString::fromStdString(component.notice);
    QString body;
    if (!component.notice.empty())
        body = QStringLiteral("<div style=\"white-space:pre-wrap; font-family:monospace; font-size:%3pt; line-height:1; color:%2\">%1</div>")
                   .arg(notice.toHtmlEscaped(), secondary, QString::number(noticeFont().pointSizeF()));
    text->setContent(std::move(heading), std::move(body), notice);
    layout->addWidget(text);
    return view;
}

// Fills the notices in, one a turn: the window shows with the first card
// whole and the others' headings, each card as tall as its notice will be,
// so the first frame costs one notice's layout, not every one's.
void fillInOneATurn(QWidget *window, std::vector<QPointer<LicenseTextView>> notices, size_t next)
{
    while (next < notices.size() && (!notices[next] || notices[next]->isFilled())) ++next;
    if (next >= notices.size()) return;
    notices[next]->fillIn();
    QTimer::singleShot(0, window, [window, notices = std::move(notices), next]() mutable { fillInOneATurn(window, std::move(notices), next + 1); });
}

// The window: the scrolling column of cards, which holds the keyboard
// (the arrows, Page Up and Down, Home and End and Space scroll it, from a
// notice clicked into too), closed by Escape as by its close button.
class AcknowledgementsWindow final : public QScrollArea {
public:
    AcknowledgementsWindow() { setFocusPolicy(Qt::StrongFocus); }
    // A notice passes the keys that move through the column on to it.
    void takeScrollKeysOf(QWidget *notice) { notice->installEventFilter(this); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return;
        }
        if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
            verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum);
            return;
        }
        QScrollArea::keyPressEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            static const std::set<int> moves = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End, Qt::Key_Space, Qt::Key_Escape};
            if (key->modifiers() == Qt::NoModifier && moves.contains(key->key())) {
                keyPressEvent(key);
                return true;
            }
        }
        return QScrollArea::eventFilter(watched, event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        QScrollArea::closeEvent(event);
    }
};

QScrollArea *theWindow = nullptr;

QScrollArea *build()
{
    auto *window = new AcknowledgementsWindow;
    window->setObjectName(QStringLiteral("acknowledgements"));
    window->setWindowTitle(QStringLiteral("Acknowledgements"));
    window->setWindowIcon(QApplication::windowIcon());
    window->setFrameShape(QFrame::NoFrame);
    window->setWidgetResizable(true);
    window->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *document = new QWidget;
    auto *stack = new QVBoxLayout(document);
    stack->setContentsMargins(20, 40, 20, 20);
    stack->setSpacing(20);
    if (const auto &own = Acknowledgements::ownLicense()) stack->addWidget(card(*own, document));
    auto *thanks = new QLabel(QStringLiteral("Thank you to these open-source projects:"), document);
    thanks->setObjectName(QStringLiteral("thanks"));
    thanks->setFont(appFontInPixels(13));
    QPalette faded = thanks->palette();
    faded.setColor(QPalette::WindowText, faded.color(QPalette::PlaceholderText));
    thanks->setPalette(faded);
    stack->addWidget(thanks);
    stack->addSpacing(12 - 20);
    for (const Acknowledgements::Component &component : Acknowledgements::components()) stack->addWidget(card(component, document));
    stack->addStretch();
    window->setWidget(document);
    std::vector<QPointer<LicenseTextView>> notices;
    for (LicenseTextView *notice : document->findChildren<LicenseTextView *>()) {
        notices.emplace_back(notice);
        window->takeScrollKeysOf(notice);
    }
    // The keyboard lands on the column the user reads, at its top.
    window->setFocus(Qt::OtherFocusReason);
    if (!notices.empty()) notices.front()->fillIn();
    QTimer::singleShot(0, window, [window, notices = std::move(notices)]() mutable { fillInOneATurn(window, std::move(notices), 1); });
    window->resize(AcknowledgementsPanel::width, AcknowledgementsPanel::height);
    window->setMinimumSize(AcknowledgementsPanel::minWidth, AcknowledgementsPanel::minHeight);
    return window;
}

} // namespace

namespace AcknowledgementsPanel {

void show()
{
    if (!theWindow) theWindow = build();
    showCentredPanel(theWindow);
}

QWidget *window() { return theWindow; }

QWidget *make() { return build(); }

} // namespace AcknowledgementsPanel

} // namespace tamb::shell
