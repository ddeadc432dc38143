/*
 * Draws one candidate of the completion list: the kind badge, the label with its matched letters
 * in bold and the detail. A label is first marked, one bold flag per UTF-16 unit, and then turned
 * into format ranges for a text layout. Shortening works on the marked form, so text and flags are
 * cut at the same places and the formats are built afresh for the result. `popupRow` hands these
 * pieces to the general row as callbacks, and the label is fitted once the row knows how much
 * width is left.
 */
#include "editor/completion/CompletionRow.h"

#include "foundation/Graphemes.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/AppFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace tamb {

namespace {

using CompletionKind = LSPCompletionItem::Kind;

// A label and which of its UTF-16 units are bold.
struct CompletionMarkedLabel {
    // `bold` has one entry for each unit of `text`; whatever cuts or extends one must do the same
    // to the other.
    QString text;
    std::vector<bool> bold;
};

CompletionMarkedLabel completionMarkedLabel(const CompletionRanking::Ranked &row)
{
    CompletionMarkedLabel out;
    out.text = QString::fromStdString(row.item.label);
    out.bold.assign(size_t(out.text.size()), false);
    // A view into the text's own buffer, so the text must stay unchanged while it is in use. The
    // ranges found over it count the same units as `bold` does.
    const std::u16string_view units(reinterpret_cast<const char16_t *>(out.text.utf16()), size_t(out.text.size()));
    for (const TextRange &run : matchRanges(row.matchedIndices, units))
        std::fill_n(out.bold.begin() + run.location, run.length, true);
    return out;
}

CompletionRow::LabelText completionFormatted(const CompletionMarkedLabel &label, bool active, bool dark)
{
    const QColor labelColor = EditorPalette::resolvedLabelColor(dark);
    const QColor white = QColor::fromRgbF(1, 1, 1, 1);
    CompletionRow::LabelText out;
    out.text = label.text;
    QTextCharFormat base;
    base.setForeground(active ? fadedBy(white, 0.85) : fadedBy(labelColor, 0.75));
    // The base range comes first and the matched runs follow, so the bold runs win where they
    // overlap it.
    out.formats.append({0, int(label.text.size()), base});
    QTextCharFormat matched;
    matched.setFontWeight(QFont::Bold);
    matched.setForeground(active ? fadedBy(white, 0.95) : fadedBy(labelColor, 0.95));
    // Joins neighbouring bold units into one range. Flags 1 1 0 0 1 give the runs (0, 2) and (4,
    // 1).
    for (size_t at = 0; at < label.bold.size();) {
        if (!label.bold[at]) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < label.bold.size() && label.bold[end]) ++end;
        out.formats.append({int(at), int(end - at), matched});
        at = end;
    }
    return out;
}

// Lays `label` out in `layout` as one line that never wraps; the line is
// invalid when there is nothing to lay out.
QTextLine layOutLabelLine(QTextLayout &layout, const CompletionRow::LabelText &label)
{
    layout.setText(label.text);
    layout.setFont(CompletionRow::labelFont());
    // The formats are part of the measurement too, because bold letters can be wider than regular
    // ones.
    layout.setFormats(label.formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Far wider than any label needs, so the line takes the whole text; the real extent is then
    // read from `naturalTextWidth`.
    if (line.isValid()) line.setLineWidth(1.0e6);
    layout.endLayout();
    // The line refers to data inside `layout`, so the caller must keep the layout alive for as
    // long as it uses the line.
    return line;
}

double completionLabelWidth(const CompletionRow::LabelText &label)
{
    // The layout stays in this scope until the width has been read from its line.
    QTextLayout layout;
    const QTextLine line = layOutLabelLine(layout, label);
    return line.isValid() ? line.naturalTextWidth() : 0;
}

} // namespace

QChar KindBadge::letter(CompletionKind kind)
{
    switch (kind) {
    case CompletionKind::Method:
    case CompletionKind::Function:
    case CompletionKind::Constructor: return QChar(0x0192);
    case CompletionKind::Field:
    case CompletionKind::Property: return u'p';
    case CompletionKind::Variable: return u'v';
    case CompletionKind::Constant: return u'c';
    case CompletionKind::Class: return u'C';
    case CompletionKind::Struct: return u'S';
    case CompletionKind::Enum: return u'E';
    case CompletionKind::EnumMember: return u'e';
    case CompletionKind::Interface: return u'I';
    case CompletionKind::TypeParameter: return u'T';
    case CompletionKind::Module: return u'M';
    case CompletionKind::Event: return QChar(0x03BB);
    case CompletionKind::Keyword: return u'k';
    case CompletionKind::Snippet: return u's';
    case CompletionKind::File: return u'f';
    case CompletionKind::Reference: return u'r';
    case CompletionKind::Folder: return u'd';
    case CompletionKind::Operator: return QChar(0x00B1);
    case CompletionKind::Text:
    case CompletionKind::Unit:
    case CompletionKind::Value:
    case CompletionKind::Color: return u'a';
    }
    // Reached by a value that matches none of the named kinds.
    return u'a';
}

std::optional<SystemColor> KindBadge::tint(CompletionKind kind)
{
    // Kinds that share a tint differ by letter: classes, structs, enums and enum members are all
    // orange but show C, S, E and e.
    switch (kind) {
    case CompletionKind::Method:
    case CompletionKind::Function:
    case CompletionKind::Constructor: return SystemColor::purple;
    case CompletionKind::Field:
    case CompletionKind::Property: return SystemColor::teal;
    case CompletionKind::Variable:
    case CompletionKind::Constant: return SystemColor::blue;
    case CompletionKind::Class:
    case CompletionKind::Struct:
    case CompletionKind::Enum:
    case CompletionKind::EnumMember: return SystemColor::orange;
    case CompletionKind::Interface:
    case CompletionKind::TypeParameter: return SystemColor::green;
    case CompletionKind::Module: return SystemColor::brown;
    case CompletionKind::Event: return SystemColor::pink;
    default: return std::nullopt;
    }
}

QColor KindBadge::color(CompletionKind kind, bool dark)
{
    // A kind without a named colour falls back to the secondary label colour, for its letter and
    // its fill alike.
    const auto named = tint(kind);
    return named ? EditorPalette::systemColor(*named, dark) : EditorPalette::secondaryLabelColor(dark);
}

QColor KindBadge::letterColor(CompletionKind kind, bool active, bool dark)
{
    return active ? QColor(255, 255, 255) : color(kind, dark);
}

QColor KindBadge::fillColor(CompletionKind kind, bool active, bool dark)
{
    // Off the selection the fill is a faded form of the letter's own colour, so both follow the
    // kind and the scheme together.
    return active ? QColor::fromRgbF(1, 1, 1, 0.22f) : fadedBy(color(kind, dark), 0.16);
}

QFont KindBadge::font()
{
    return appFontInPixels(int(fontSize), QFont::DemiBold);
}

void KindBadge::paint(QPainter &painter, const QRectF &frame, CompletionKind kind, bool active, bool dark)
{
    // The font, pen and antialiasing set here must not reach what the row draws next with the same
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(square, fillColor(kind, active, dark));
    painter.setFont(font());
    painter.setPen(letterColor(kind, active, dark));
    painter.drawText(frame, Qt::AlignCenter, QString(letter(kind)));
    painter.restore();
}

QFont CompletionRow::labelFont(bool bold)
{
    // Label layouts ask for the regular weight; their bold letters come from the format ranges.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(labelFontSize));
    if (bold) font.setWeight(QFont::Bold);
    return font;
}

CompletionRow::LabelText CompletionRow::labelText(const CompletionRanking::Ranked &row, bool active, bool dark)
{
    return completionFormatted(completionMarkedLabel(row), active, dark);
}

CompletionRow::LabelText CompletionRow::fittedLabel(const CompletionRanking::Ranked &row, bool active, bool dark, double width)
{
    // A label that is too long is cut by a binary search for the largest number of characters that
    // still fits beside the ellipsis. It relies on a longer cut being no narrower than a shorter
    // one. The uncut marks are kept, because each attempt starts from them.
    const CompletionMarkedLabel whole = completionMarkedLabel(row);
    LabelText fitted = completionFormatted(whole, active, dark);
    if (completionLabelWidth(fitted) <= width) return fitted;

    // Character boundaries, so that no cluster is split by the ellipsis.
    std::vector<qsizetype> bounds{0};
    // Collects offsets in UTF-16 units, beginning with 0 and ending with the text's length. An "e"
    // with a combining accent followed by "x" gives 0, 2, 3: two characters in three units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole.text);
    for (qsizetype at; (at = finder.toNextBoundary()) != -1;) bounds.push_back(at);
    const int characters = int(bounds.size()) - 1;
    const auto shortened = [&](int kept) {
        // An odd character goes to the head. Keeping 7 of the 15 characters of "completionLabel"
        // gives a head of 4 and a tail of 3: "comp…bel". `kept` stays below the full count, so
        // head and tail can't overlap.
        const int head = (kept + 1) / 2, tail = kept / 2;
        const qsizetype headEnd = bounds[size_t(head)], tailStart = bounds[size_t(characters - tail)];
        CompletionMarkedLabel cut;
        cut.text = whole.text.left(headEnd) + QChar(0x2026) + whole.text.mid(tailStart);
        cut.bold.assign(whole.bold.begin(), whole.bold.begin() + headEnd);
        // The ellipsis needs a flag of its own; without it the flags of the tail would sit one
        // unit too early.
        cut.bold.push_back(false);
        cut.bold.insert(cut.bold.end(), whole.bold.begin() + tailStart, whole.bold.end());
        return completionFormatted(cut, active, dark);
    };
    // The most characters that fit with the ellipsis.
    int low = 0, high = characters - 1;
    // The starting answer is the ellipsis alone. It is also the result when nothing more fits,
    // even if it is wider than `width`; the row clips what sticks out.
    fitted = shortened(0);
    while (low < high) {
        // Rounds up so that every pass narrows the range: with low 3 and high 4, rounding down
        // would try 3 again without end. From 0 to 7, if 5 is the most that fits, the passes try
        // 4, 6 and 5.
        const int middle = (low + high + 1) / 2;
        LabelText candidate = shortened(middle);
        if (completionLabelWidth(candidate) <= width) {
            low = middle;
            fitted = std::move(candidate);
        } else {
            high = middle - 1;
        }
    }
    return fitted;
}

QList<QTextLayout::FormatRange> CompletionRow::boldRuns(const LabelText &label)
{
    // The base range sets no weight and counts as normal, so just the matched runs are returned.
    QList<QTextLayout::FormatRange> runs;
    for (const QTextLayout::FormatRange &range : label.formats)
        if (range.format.fontWeight() >= QFont::Bold) runs.append(range);
    return runs;
}

PopupRow CompletionRow::popupRow(const CompletionRanking::Ranked &row, bool active, bool dark)
{
    PopupRow popup;
    popup.active = active;
    // Without a detail the field stays unset, and the label gets that room as well.
    if (row.item.detail) popup.secondary = QString::fromStdString(*row.item.detail);
    popup.secondaryMaxWidth = detailMaxWidth;
    popup.secondaryTruncation = Qt::ElideRight;
    popup.badgeWidth = KindBadge::size;
    const CompletionKind kind = row.item.kind;
    popup.badge = [kind, active, dark](QPainter &painter, const QRectF &frame) { KindBadge::paint(painter, frame, kind, active, dark); };
    // Holds the candidate by reference, so the returned row must not be used after the candidate
    // is gone or its vector has changed. The badge above copies the kind and has no such tie.
    popup.label = [&row, active, dark](QPainter &painter, const QRectF &rect) {
        const LabelText label = fittedLabel(row, active, dark, rect.width());
        QTextLayout layout;
        const QTextLine line = layOutLabelLine(layout, label);
        if (!line.isValid()) return;
        // Centres the line vertically by its own height.
        layout.draw(&painter, QPointF(rect.left(), rect.top() + (rect.height() - line.height()) / 2));
    };
    return popup;
}

void CompletionRow::paint(QPainter &painter, const QRectF &rect, const CompletionRanking::Ranked &row, bool active, bool dark)
{
    // The row is built and drawn within this one call, so its reference to the candidate stays
    // valid.
    popupRow(row, active, dark).paint(painter, rect, dark);
}

} // namespace tamb
