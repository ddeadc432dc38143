/*
 * Lays a markdown answer out once, in the constructor, and from then on only paints it and answers
 * the mouse and keyboard from that layout. Measuring, painting and hit testing share the one
 * layout, whose width can change from call to call, so code that reads positions sets the width it
 * needs first. Press, move and release together maintain an anchor and a caret, from which the
 * wash, the copied text and the choice between a click and a drag are derived. A followed link, a
 * link's menu and the commit lookup are left to the owner's callbacks.
 */
#include "assistant/ui/chatlist/view/SideChatAnswerView.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>
#include <QtGui/QPainter>

#include <cmath>

#include "assistant/ui/markdown/LinkDetection.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "git/CommitHoverSource.h"
#include "git/view/CommitHover.h"
#include "richtext/RichTextLayout.h"

namespace tamb {

SideChatAnswerView::SideChatAnswerView(const std::string &markdown, double size, bool dark, QWidget *parent)
    : QWidget(parent), m_layout(std::make_unique<RichTextLayout>())
{
    setObjectName(QStringLiteral("sideChatAnswer"));
    // The answer is one block of the agent's prose: soft breaks kept as the
    // agent wrote them, the transcript's line spacing.
    const auto chunks = MarkdownRenderCache::shared().chunks(markdown);
    // The line spacing grows with the font: size 13 passes 4.16.
    AttrString text = proseRunAttributedString(*chunks, size, size * 0.32, std::nullopt, dark);
    // Hashes that read as commits show the commit's card under the pointer.
    LinkDetection::markCommitCandidates(text);
    // Marking has to come before this, since the text is moved into the layout and commitAt()
    // later reads the marks from there.
    m_layout->setText(std::move(text));
    m_layout->setDark(dark);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, Qt sends moves only while a button is down, and neither the link cursor
    // nor the commit card would react to plain hovering.
    setMouseTracking(true);
    // A click gives the keyboard to the answer, for its copy key.
    setFocusPolicy(Qt::ClickFocus);
}

SideChatAnswerView::~SideChatAnswerView()
{
    // The card is shared, so it is dismissed only while it still belongs to this view; another
    // view may have taken it over since.
    if (m_commitHovered && CommitHover::shared().targetView() == this) CommitHover::shared().dismiss();
}

QString SideChatAnswerView::plainText() const { return m_layout->text().text(); }

QString SideChatAnswerView::selectedText() const
{
    // A selection dragged backwards counts the same: anchor 9 and caret 4 give the 5 units from 4.
    const qsizetype from = std::min(m_anchor, m_caret), to = std::max(m_anchor, m_caret);
    return plainText().mid(from, to - from);
}

void SideChatAnswerView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// Relative paths such as "src/a.cpp" have no scheme and pass, while "javascript:x" is refused. An
// empty link is refused too, as QUrl counts an empty URL as invalid.
bool SideChatAnswerView::opensLink(const std::string &link)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // No scheme: a path the editor resolves against the workspace.
    return scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")
           || scheme == QLatin1String("file");
}

// Asking for a height leaves the shared layout at the width asked about, which need not be the
// view's own. The height is rounded up, so 40.2 becomes 41 and the last line keeps its room.
int SideChatAnswerView::heightForWidth(int width) const
{
    if (width <= 0) return 0;
    m_layout->setWidth(width);
    return int(std::ceil(m_layout->height()));
}

QSize SideChatAnswerView::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 300;
    return {width, heightForWidth(width)};
}

QSize SideChatAnswerView::minimumSizeHint() const { return {40, 0}; }

std::optional<std::string> SideChatAnswerView::linkAt(QPointF point) const
{
    m_layout->setWidth(width());
    if (point.y() < 0 || point.y() > m_layout->height()) return std::nullopt;
    const auto hit = m_layout->glyphHitAtPoint(point);
    // The index must name an existing character, as its box and its attributes are read below.
    if (!hit || hit->index < 0 || hit->index >= m_layout->text().length()) return std::nullopt;
    // Only a point on the glyphs of the link, not beside its line.
    bool inside = false;
    // The box of the single character hit is widened by 1 on each side: one from x 10 to 20
    // accepts 9 to 21.
    for (const QRectF &box : m_layout->rangeRects({hit->index, 1}))
        if (box.adjusted(-1, 0, 1, 0).contains(point)) inside = true;
    if (!inside) return std::nullopt;
    return m_layout->text().attributesAt(hit->index).link;
}

QMenu *SideChatAnswerView::menuAt(QPointF point) const
{
    const auto link = linkAt(point);
    if (!link || !opensLink(*link) || !linkMenu) return nullptr;
    return linkMenu(*link);
}

void SideChatAnswerView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right press leaves anchor and caret alone, so the selection is still there for Copy. Copy
    // is also offered on a link when no menu comes back for it.
    QMenu *menu = menuAt(event->pos());
    // Off a link, a selection offers Copy.
    if (!menu && !selectedText().isEmpty()) {
        menu = new QMenu(this);
        QAction *copy = menu->addAction(QStringLiteral("Copy"));
        connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    }
    if (!menu) return;
    // popup() returns at once, so the menu has to delete itself when it closes; this holds for the
    // callback's menu as well as for Copy.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SideChatAnswerView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    m_layout->setWidth(width());
    // The selection's wash lies behind the letters, as in the transcript.
    if (m_anchor != m_caret) {
        QColor wash = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        wash.setAlpha(hasFocus() ? 110 : 70);
        const qsizetype from = std::min(m_anchor, m_caret), to = std::max(m_anchor, m_caret);
        for (const QRectF &box : m_layout->rangeRects({from, to - from})) painter.fillRect(box, wash);
    }
    // The list bullets, quote bars and code plates the transcript draws
    // beside and under its prose: the text itself leaves them out.
    if (!m_decorations || m_decorationsWidth != width()) {
        m_decorations = std::make_shared<const TextDecorations>(findTextDecorations(*m_layout));
        m_decorationsWidth = width();
    }
    if (!m_decorations->empty()) paintTextDecorations(painter, *m_decorations, QPointF(0, 0), m_layout->dark(), QRectF(event->rect()));
    m_layout->draw(painter, QPointF(0, 0), QRectF(event->rect()));
}

void SideChatAnswerView::mousePressEvent(QMouseEvent *event)
{
    // A press of another button forgets the link, so the release that follows opens nothing.
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position()) : std::nullopt;
    if (event->button() == Qt::LeftButton) {
        // A press starts a new selection where it lands.
        m_layout->setWidth(width());
        m_anchor = m_caret = m_layout->indexAtPoint(event->position());
        m_selecting = true;
        m_pressPoint = event->position();
        update();
    }
    QWidget::mousePressEvent(event);
}

void SideChatAnswerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // The word under the pointer.
    m_layout->setWidth(width());
    const QString text = plainText();
    const auto hit = m_layout->glyphHitAtPoint(event->position());
    if (!hit || hit->index < 0 || hit->index >= text.size()) return;
    // The stretch between the word boundaries around the character hit.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(hit->index);
    // In "fix the bug", a hit on the "h" at 5 steps back to 4 and on to 7, selecting "the". A hit
    // on the "t" at 4 is already on a boundary; stepping back from there would take in the space
    // before it.
    qsizetype start = words.isAtBoundary() ? hit->index : words.toPreviousBoundary();
    words.setPosition(hit->index);
    qsizetype end = words.toNextBoundary();
    // The finder returns -1 when there is no further boundary, which here means the text's start
    // or end.
    if (start < 0) start = 0;
    if (end < 0) end = text.size();
    m_anchor = start;
    m_caret = end;
    // Ends the drag, so that a move with the button still down does not pull the caret off the
    // word's end.
    m_selecting = false;
    update();
}

void SideChatAnswerView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        m_caret = plainText().size();
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SideChatAnswerView::focusOutEvent(QFocusEvent *event)
{
    // The selection stays, in the inactive wash.
    update();
    QWidget::focusOutEvent(event);
}

void SideChatAnswerView::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked as well as the flag, so a release that never reached the view does not
    // leave the selection following the pointer.
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        m_layout->setWidth(width());
        m_caret = m_layout->indexAtPoint(event->position());
        update();
    }
    const bool overLink = linkAt(event->position()).has_value();
    setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // No card comes up during a drag, nor when the callback is unset or gives no source.
    if (event->buttons() == Qt::NoButton && commitHover)
        if (const auto commit = commitAt(event->position()))
            if (const std::optional<CommitHoverSource> source = commitHover()) {
                // The card times and closes itself once the pointer leaves.
                m_commitHovered = true;
                CommitHover::shared().hover(commit->first, this, *source, commit->second);
            }
    QWidget::mouseMoveEvent(event);
}

std::optional<std::pair<std::string, QRectF>> SideChatAnswerView::commitAt(QPointF point) const
{
    m_layout->setWidth(width());
    std::optional<std::pair<std::string, QRectF>> found;
    m_layout->text().forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        if (found || !attributes.commitCandidate) return;
        // A hash wrapped over two lines has a box on each; the one under the point is returned,
        // and the card is placed by it.
        for (const QRectF &box : m_layout->rangeRects(range))
            if (box.contains(point)) found = std::pair(*attributes.commitCandidate, box);
    });
    return found;
}

void SideChatAnswerView::hideEvent(QHideEvent *event)
{
    if (m_commitHovered && CommitHover::shared().targetView() == this) CommitHover::shared().dismiss();
    m_commitHovered = false;
    QWidget::hideEvent(event);
}

void SideChatAnswerView::mouseReleaseEvent(QMouseEvent *event)
{
    // Taking the link out lets one press follow it at most once. The second release of a double
    // click finds none, since no ordinary press came before it.
    const auto pressed = std::exchange(m_pressedLink, std::nullopt);
    // Worked out before m_selecting is cleared below. Moving 2 across and 2 down makes 4 and is
    // still a click; 3 and 2 make 5, a drag if any text was selected.
    const bool dragged = m_selecting && m_anchor != m_caret && (event->position() - m_pressPoint).manhattanLength() > 4;
    if (event->button() == Qt::LeftButton) m_selecting = false;
    // A drag that selected text from a link does not follow it.
    if (event->button() == Qt::LeftButton && !dragged && pressed && linkAt(event->position()) == pressed && opensLink(*pressed) && onLink)
        onLink(*pressed);
    QWidget::mouseReleaseEvent(event);
}

} // namespace tamb
