#pragma once

#include "editor/completion/PopupRowList.h"
#include "look/palette/EditorPalette.h"
#include "language/CompletionRanking.h"

#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>

class QPainter;

namespace tamb {

// The one-letter badge of a completion kind at the start of a row: the
// letter on a rounded square tinted with the kind's colour, or white on a
// faint white square on the selected row.
struct KindBadge {
    static constexpr double size = 16;
    static constexpr double cornerRadius = 4;
    static constexpr double fontSize = 10;

    // Methods, functions and constructors show "ƒ", events "λ", operators
    // "±"; every other kind a plain letter.
    static QChar letter(LSPCompletionItem::Kind kind);
    // The kind's named colour; none for the kinds drawn in the secondary
    // label colour (keywords, snippets, files, text and the like).
    static std::optional<SystemColor> tint(LSPCompletionItem::Kind kind);
    static QColor color(LSPCompletionItem::Kind kind, bool dark);
    static QColor letterColor(LSPCompletionItem::Kind kind, bool active, bool dark);
    static QColor fillColor(LSPCompletionItem::Kind kind, bool active, bool dark);
    static QFont font();
    static void paint(QPainter &painter, const QRectF &frame, LSPCompletionItem::Kind kind, bool active, bool dark);
};

// One candidate of the completion list: its kind badge, its label with the
// letters the typed prefix matched in bold (shortened in the middle when
// it is too long), and its detail at the right, at most 130 points wide
// and shortened at the end.
struct CompletionRow {
    static constexpr double labelFontSize = 12;
    static constexpr double detailMaxWidth = 130;

    // The label as drawn: its text and the formats over it.
    struct LabelText {
        QString text;
        QList<QTextLayout::FormatRange> formats;
    };

    static QFont labelFont(bool bold = false);
    // The whole label: the base font and colour over everything, the bold
    // matched runs over those.
    static LabelText labelText(const CompletionRanking::Ranked &row, bool active, bool dark);
    // The label fitted into a width: whole when it fits, else its head and
    // tail around an ellipsis, each keeping its formats.
    static LabelText fittedLabel(const CompletionRanking::Ranked &row, bool active, bool dark, double width);
    // The ranges of the label that are bold.
    static QList<QTextLayout::FormatRange> boldRuns(const LabelText &label);

    static PopupRow popupRow(const CompletionRanking::Ranked &row, bool active, bool dark);
    static void paint(QPainter &painter, const QRectF &rect, const CompletionRanking::Ranked &row, bool active, bool dark);
};

} // namespace tamb
