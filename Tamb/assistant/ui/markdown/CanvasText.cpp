/*
 * Builds small attributed strings from a text, a font and a colour, and measures the ink of a
 * short string. The measuring lays the text out on one line with its baseline at zero, unites the
 * boxes of the drawn glyphs and flips the result to y up.
 */
#include "assistant/ui/markdown/CanvasText.h"

#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "richtext/RichTextFonts.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace tamb {

AttrString plainAttributedText(const QString &text, const RichColor &color, double size)
{
    TextAttributes attributes;
    attributes.font = systemFont(size);
    attributes.foreground = color;
    return AttrString(text, attributes);
}

AttrString secondaryAttributedText(const QString &text, double size)
{
    return plainAttributedText(text, RichColor(transcriptSecondaryColor()), size);
}

AttrString tertiaryAttributedText(const QString &text, const QFont &font)
{
    TextAttributes attributes;
    attributes.font = font;
    attributes.foreground = assistantTertiaryLabelColor();
    return AttrString(text, attributes);
}

QRectF glyphInkBounds(const QString &text, const QFont &font)
{
    if (text.isEmpty()) return {};
    // Set on one line, so the layout picks the fallback fonts that draw
    // the characters `font` lacks.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    // Wide enough that a short string is not wrapped; text pushed to a second line would be
    // missing from the measurement.
    line.setLineWidth(1e7);
    // Lifts the line by its ascent so that the baseline falls on y = 0 and the glyph positions are
    // relative to it.
    line.setPosition(QPointF(0, -line.ascent()));
    layout.endLayout();
    QRectF ink;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < glyphs.size(); ++k) {
            // Glyph 0 is the font's missing-glyph box, which is not ink of the text.
            if (glyphs[k] == 0) continue;
            const QRectF box = raw.boundingRect(glyphs[k]).translated(positions[k]);
            if (box.isEmpty()) continue;
            ink = ink.isNull() ? box : ink.united(box);
        }
    }
    if (ink.isNull()) return {};
    // Qt's y grows down from the baseline; the font's grows up.
    return QRectF(ink.left(), -ink.bottom(), ink.width(), ink.height());
}

} // namespace tamb
