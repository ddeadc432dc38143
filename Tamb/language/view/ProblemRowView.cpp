/*
 * Lays out, hit-tests and paints one diagnostic inside a rectangle that the caller supplies. The
 * geometry methods are the common ground: paint() draws into the same rectangles that hitTest()
 * checks, so a click lands on what is seen as long as both get the same `rect`. Nothing is cached;
 * rule text, link and widths are worked out afresh from the diagnostic on each call. Text that
 * comes from a tool passes through visibleBidiControls() before it is measured or drawn.
 */
#include "language/view/ProblemRowView.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/PlainText.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "language/LintRuleURL.h"
#include "language/view/ProblemMarks.h"
#include "richtext/RichTextFonts.h"

namespace tamb {

namespace {

// Pixel sizes, not points, because the rows have fixed pixel heights (16 and 17) that the text
// must fit. The font is a copy, so the application's own stays as it is.
QFont sized(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

QFont ProblemRow::headlineFont() { return sized(QApplication::font(), 13); }
QFont ProblemRow::detailFont() { return sized(QApplication::font(), 11); }
// The line and column keep their width as the numbers change.
QFont ProblemRow::positionFont() { return monospacedDigitFont(detailFont()); }
QFont ProblemRow::codeFont() { return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11); }

// Sources are tried in order: a `codeHref` settles the matter even when it is unusable, and only
// without one is the address looked up from the source and rule id. `url` is set only after
// isWebAddress() has agreed, and hitTest() and openRule() rely on that to tell a link from plain
// text.
std::optional<ProblemRow::Rule> ProblemRow::rule(const Diagnostic &diagnostic)
{
    if (!diagnostic.ruleId) return std::nullopt;
    Rule shown;
    shown.text = visibleBidiControls(QString::fromStdString(*diagnostic.ruleId));
    if (diagnostic.codeHref) {
        // Strict parsing makes an address with, say, a raw space invalid, and the rule is then
        // shown without a link.
        const QUrl url(QString::fromStdString(*diagnostic.codeHref), QUrl::StrictMode);
        if (isWebAddress(url)) {
            shown.url = url;
            shown.toolTip = QString::fromStdString(*diagnostic.codeHref);
        }
        return shown;
    }
    if (const auto address = lintRuleURL(diagnostic.source, *diagnostic.ruleId)) {
        const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
        if (isWebAddress(url)) {
            shown.url = url;
            shown.toolTip = url.toString(QUrl::FullyEncoded);
        }
    }
    return shown;
}

QString ProblemRow::position(const Diagnostic &diagnostic)
{
    return QStringLiteral("%1:%2").arg(diagnostic.line).arg(diagnostic.column);
}

QString ProblemRow::relatedLocation(const Diagnostic::RelatedInfo &related)
{
    // Only the file name is shown, so places in two files of the same name in different folders
    // read alike.
    return visibleBidiControls(QFileInfo(QString::fromStdString(related.path)).fileName()) + QLatin1Char(':') + QString::number(related.line);
}

QRect ProblemRow::headlineRect(const QRect &rect) const
{
    // QRect::right() is the last pixel inside, hence the + 1. In a row at left 0 and 300 wide the
    // text starts at 5 + 16 + 7 = 28 and is 299 - 5 - 28 + 1 = 267 wide, which leaves 5 pixels
    // free on the right.
    return QRect(textLeft(rect), rect.top() + inset, rect.right() - inset - textLeft(rect) + 1, lineHeight);
}

QRect ProblemRow::ruleRect(const QRect &rect) const
{
    const auto shown = rule(m_diagnostic);
    if (!shown) return {};
    // Starts after the "line:column" text, measured in the font paint() draws it with. A change of
    // font in one place must be made in the other, or the link's click area drifts from its text.
    const int start = textLeft(rect) + QFontMetrics(positionFont()).horizontalAdvance(position(m_diagnostic)) + locationGap;
    // In a very narrow row no room may be left; the width is then 0 and the rectangle contains no
    // point.
    const int available = std::max(0, rect.right() - inset - start + 1);
    const int width = std::min(available, QFontMetrics(codeFont()).horizontalAdvance(shown->text));
    return QRect(start, rect.top() + inset + lineHeight, width, lineHeight);
}

QRect ProblemRow::relatedRect(const QRect &rect, int index) const
{
    // The first place starts at 5 + 2 * 16 = 37. With n places the last ends at 37 + 17n, and the
    // lower inset of 5 makes the 42 + 17n of height().
    return QRect(textLeft(rect), rect.top() + inset + 2 * lineHeight + index * relatedHeight,
                 rect.right() - inset - textLeft(rect) + 1, relatedHeight);
}

ProblemRow::Hit ProblemRow::hitTest(const QRect &rect, const QPoint &point) const
{
    // A rule without a link is not a target of its own: a point on it falls through to Part::Row.
    if (const auto shown = rule(m_diagnostic); shown && shown->url && ruleRect(rect).contains(point)) return {Part::Rule, -1};
    for (int index = 0; index < int(m_diagnostic.related.size()); ++index)
        if (relatedRect(rect, index).contains(point)) return {Part::Related, index};
    if (headlineRect(rect).contains(point)) return {Part::Headline, -1};
    return {Part::Row, -1};
}

void ProblemRow::paint(QPainter &painter, const QRect &rect, const QPalette &palette, bool hoveringRule) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor secondary = withAlpha(primary, 0.55);
    const QColor white(Qt::white);
    if (m_active) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
        // The constructor lets a row be emphasized only when it is active, so the white text below
        // always has the accent fill behind it.
        painter.fillPath(background, m_emphasized ? accent : withAlpha(palette.color(QPalette::Mid), 0.35));
    }
    // The mark, centred in its box.
    const QRectF box(rect.left() + inset + 1.5, rect.top() + inset + 1.5, markBox - 3, markBox - 3);
    // Whatever is not an error gets the warning triangle.
    const ProblemMark mark = m_diagnostic.severity == Diagnostic::Severity::Error ? ProblemMark::Error : ProblemMark::Warning;
    if (m_emphasized) paintProblemMark(painter, mark, box, white, accent);
    else paintProblemMark(painter, mark, box);

    // The headline: prose and code spans on one line, cut at the tail.
    const QRect headline = headlineRect(rect);
    const QFont prose = headlineFont();
    const QFont code = codeFont();
    painter.setPen(m_emphasized ? white : primary);
    int x = headline.left();
    const int right = headline.right();
    // The spans share one line, and `x` carries the pen from one to the next. Each is measured in
    // its own font, and one that does not fit is cut to the pixels left: with `right` at 294 and
    // `x` at 250 that is 45.
    for (const Diagnostic::MessageSpan &span : Diagnostic::messageSpans(m_diagnostic.messageHead())) {
        if (x > right) break;
        // A tool's message shows its bidirectional controls, never obeys them.
        QString text = visibleBidiControls(QString::fromStdString(span.text));
        // A line break becomes a space, since the headline has a single line.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QFont &font = span.isCode ? code : prose;
        const QFontMetrics metrics(font);
        const int advance = metrics.horizontalAdvance(text);
        if (x + advance > right + 1) text = metrics.elidedText(text, Qt::ElideRight, right + 1 - x);
        painter.setFont(font);
        painter.drawText(QRect(x, headline.top(), right + 1 - x, headline.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         text);
        x += metrics.horizontalAdvance(text);
    }

    // The place and the rule.
    const QRect location(textLeft(rect), rect.top() + inset + lineHeight, headline.width(), lineHeight);
    painter.setFont(positionFont());
    painter.setPen(m_emphasized ? withAlpha(white, 0.85) : secondary);
    painter.drawText(location, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, position(m_diagnostic));
    if (const auto shown = rule(m_diagnostic)) {
        const QRect place = ruleRect(rect);
        QFont font = code;
        font.setUnderline(shown->url && hoveringRule);
        painter.setFont(font);
        painter.setPen(m_emphasized ? withAlpha(white, 0.7) : withAlpha(secondary, 0.8 * secondary.alphaF()));
        // Cut in the middle, so that both the start and the end of a long rule id stay readable.
        const QString text = QFontMetrics(font).elidedText(shown->text, Qt::ElideMiddle, place.width());
        painter.drawText(QRect(place.left(), place.top(), std::max(place.width(), 1), place.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }

    // The related places: the message cut at the tail, then file:line.
    for (int index = 0; index < int(m_diagnostic.related.size()); ++index) {
        const Diagnostic::RelatedInfo &related = m_diagnostic.related[size_t(index)];
        const QRect place = relatedRect(rect, index);
        const QString where = relatedLocation(related);
        const int whereWidth = QFontMetrics(code).horizontalAdvance(where);
        const QFontMetrics metrics(detailFont());
        // The file and line are never cut; the message gets what they leave. In a place 267 wide
        // with a location of 50 that is 267 - 50 - 4 = 213, and never less than 0.
        const int messageRoom = std::max(0, place.width() - whereWidth - relatedGap);
        const QString message = metrics.elidedText(visibleBidiControls(QString::fromStdString(related.message)).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                   Qt::ElideRight, messageRoom);
        painter.setFont(detailFont());
        painter.setPen(m_emphasized ? withAlpha(white, 0.85) : secondary);
        painter.drawText(QRect(place.left(), place.top(), messageRoom, place.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         message);
        // The location follows the message directly instead of keeping to the right edge. An empty
        // message leaves no gap before it.
        const int whereLeft = place.left() + metrics.horizontalAdvance(message) + (message.isEmpty() ? 0 : relatedGap);
        painter.setFont(code);
        painter.setPen(m_emphasized ? white : accent);
        painter.drawText(QRect(whereLeft, place.top(), whereWidth + 1, place.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         where);
    }
    painter.restore();
}

} // namespace tamb
