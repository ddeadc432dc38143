/*
 * Shows the questions of one call with their answers inside a rounded frame, and offers the same
 * content to find and copy. place() stacks heading, question and chips into a flat list of
 * positioned pieces, which the base class keeps and hands back to paintPiece() one at a time. Find
 * works only while findSegments() and the placed pieces use the same segment names and the same
 * texts. Measuring and drawing must likewise share their fonts, or text would wrap differently
 * from the room set aside for it.
 */
#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/ui/transcript/AnsweredQuestion.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "richtext/RichTextFonts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tamb {

namespace {

// --- Answered questions ---------------------------------------------------------------------------

// The questions of one question-tool call, framed: for each its heading,
// its text and the answers given as accent chips with a check, or one
// secondary "Skipped" chip. The chips of a question share one line; a chip
// that does not fit wraps its text inside itself.
struct AnsweredPiece {
    // A chip is made of two or three pieces: its plate, a check if it is an answer, and its text.
    enum class Kind { Heading, Question, ChipPlate, ChipText, Check };
    Kind kind;
    // Relative to the block's top left corner; the base class moves it to the painted position.
    QRectF rect;
    QString text;
    // Chooses the chip's colour: accent for a given answer, secondary for "Skipped". Headings and
    // questions do not use it.
    bool answer = false;
    // Empty for plates and checks, so a find match leads to the chip's text and not to its
    // background, though the plate carries the same text.
    std::string segment;
};

class AnsweredQuestionsView : public PiecesView<AnsweredPiece> {
public:
    static constexpr double sidePadding = 10, endPadding = 9, entrySpacing = 11, lineSpacing = 5, chipSpacing = 6;
    // An answer chip spends 2 * 8 + 9 + 4 = 29 points of its width on padding and check; a skipped
    // chip spends 16.
    static constexpr double chipSidePadding = 8, chipEndPadding = 3, chipRadius = 9, checkSpacing = 4;
    using Placed = AnsweredPiece;

    AnsweredQuestionsView(BlockViewContext context, std::vector<AnsweredQuestion> questions)
        : PiecesView(std::move(context))
        , m_questions(std::move(questions))
    {
    }

    QFont headingFont() const { return systemFont(11, QFont::DemiBold); }
    QFont questionFont() const { return systemFont(m_context.proseSize()); }
    // One point smaller than the question, and so it follows the transcript's prose size.
    QFont chipFont() const { return systemFont(m_context.proseSize() - 1); }
    // The answer's check mark: the symbol painter's "checkmark" at 9
    // points, in a bold stroke.
    static constexpr double checkSize = 9, checkWeight = 1.5;

    // Each question's heading, text and chips, under "q<d>.header",
    // "q<d>.text" and "q<d>.chip<i>" ("q<d>.chip0" for a skipped one).
    std::vector<ProseSegment> findSegments() const override
    {
        // Leaves out empty headings and questions just as place() does, and numbers the questions
        // from 0 whether or not they have them. Two answers to the first question give "q0.chip0"
        // and "q0.chip1".
        std::vector<ProseSegment> segments;
        for (size_t d = 0; d < m_questions.size(); ++d) {
            const AnsweredQuestion &question = m_questions[d];
            const std::string prefix = "q" + std::to_string(d) + ".";
            if (!question.header.empty()) segments.push_back({prefix + "header", findUnits(qt(question.header))});
            if (!question.question.empty()) segments.push_back({prefix + "text", findUnits(qt(question.question))});
            if (question.chosen.empty()) segments.push_back({prefix + "chip0", u"Skipped"});
            for (size_t i = 0; i < question.chosen.size(); ++i)
                segments.push_back({prefix + "chip" + std::to_string(i), findUnits(qt(question.chosen[i]))});
        }
        return segments;
    }

protected:
    // Moves y down the block as pieces are added and returns where it ends. The base class has
    // emptied m_placed by then, so pieces are only appended.
    double place(double width) override
    {
        const double inner = std::max(1.0, width - 2 * sidePadding);
        double y = endPadding;
        for (size_t i = 0; i < m_questions.size(); ++i) {
            const AnsweredQuestion &question = m_questions[i];
            // The gap goes between questions only; the padding at either end covers the outside.
            if (i) y += entrySpacing;
            bool first = true;
            // Puts a line gap before each line of a question but its first, so a question without
            // heading or text starts directly with its chips and no stray gap.
            const auto next = [&] {
                if (!first) y += lineSpacing;
                first = false;
            };
            // The heading, then the question, each only when it has text.
            const std::string prefix = "q" + std::to_string(i) + ".";
            // The tuples hold pointers to the two strings, which live in m_questions and so
            // outlast the loop.
            for (const auto &[line, font, kind, segment] : {std::tuple{&question.header, headingFont(), Placed::Kind::Heading, prefix + "header"},
                                                            std::tuple{&question.question, questionFont(), Placed::Kind::Question, prefix + "text"}}) {
                if (line->empty()) continue;
                next();
                const QString text = qt(*line);
                const double height = wrappedTextHeight(font, text, inner);
                m_placed.push_back({kind, QRectF(sidePadding, y, inner, height), text, false, segment});
                y += height;
            }
            next();
            y += placeChips(question, prefix, y, inner);
        }
        return std::ceil(y + endPadding);
    }

    // The chips of one question on one line; widths shared out so that a
    // chip narrower than its share keeps its width and the rest split what
    // is left. Gives the line's height.
    double placeChips(const AnsweredQuestion &question, const std::string &prefix, double top, double inner)
    {
        // Always holds at least one text, as an unanswered question gets "Skipped". The
        // subtraction of 1 from its size further down relies on that.
        std::vector<QString> texts;
        const bool answered = !question.chosen.empty();
        if (answered)
            for (const std::string &answer : question.chosen) texts.push_back(qt(answer));
        else texts.push_back(QStringLiteral("Skipped"));
        const QFontMetricsF chip(chipFont());
        const double checkWidth = answered ? checkSize + checkSpacing : 0;
        const double frame = 2 * chipSidePadding + checkWidth;
        std::vector<double> natural;
        // Rounded up, so that a chip at its natural width does not wrap its text over a fraction
        // of a point.
        for (const QString &text : texts) natural.push_back(frame + std::ceil(chip.horizontalAdvance(text)));
        std::vector<double> widths = natural;
        double available = inner - chipSpacing * double(texts.size() - 1);
        double total = 0;
        for (double w : natural) total += w;
        // Chips are only ever narrowed. When they fit, they keep their natural widths and the rest
        // of the line stays empty.
        if (total > available) {
            std::vector<size_t> order(natural.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            // Narrowest first, so that what a small chip leaves over goes to the wider ones. With
            // 300 available and natural widths 60, 150 and 200, the first share is 100 and the
            // chip keeps 60; the remaining 240 then gives the other two 120 each.
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return natural[a] < natural[b]; });
            double left = std::max(0.0, available);
            for (size_t k = 0; k < order.size(); ++k) {
                const double share = left / double(order.size() - k);
                // At least 1 point is left for text beside the frame, however small the share.
                widths[order[k]] = std::max(frame + 1, std::min(natural[order[k]], share));
                left -= widths[order[k]];
            }
        }
        // The chips stand on the line's top, each as tall as its own text.
        double x = sidePadding, tallest = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const double textWidth = std::max(1.0, widths[i] - frame);
            const double textHeight = wrappedTextHeight(chipFont(), texts[i], textWidth);
            const double height = textHeight + 2 * chipEndPadding;
            // Pieces are painted in the order they are added, so the plate must come before the
            // check and the text that lie on it.
            m_placed.push_back({Placed::Kind::ChipPlate, QRectF(x, top, widths[i], height), texts[i], answered, {}});
            if (answered)
                m_placed.push_back({Placed::Kind::Check, QRectF(x + chipSidePadding, top, checkSize, height), QString(), true, {}});
            // The text starts 21 points into an answer chip, after the padding and the check, and
            // 8 points into a skipped one.
            m_placed.push_back({Placed::Kind::ChipText, QRectF(x + chipSidePadding + checkWidth, top + chipEndPadding, textWidth, textHeight), texts[i],
                                answered, prefix + "chip" + std::to_string(i)});
            tallest = std::max(tallest, height);
            x += widths[i] + chipSpacing;
        }
        // The tallest chip sets the line's height, so the next question clears a chip whose text
        // wrapped.
        return tallest;
    }

    void paintBehind(QPainter &painter, const QRectF &box) override
    {
        QPainterPath frame;
        // Inset by half a point so that the 1-point stroke lies wholly inside the block. The line
        // is twice as strong while the block's menu is open.
        frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(QPen(primary(m_context.dark, m_menuOpen ? 0.2 : 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(frame);
    }
    void paintPiece(QPainter &painter, const Placed &piece, const QRectF &rect) override
    {
        const bool dark = m_context.dark;
        const QColor secondary = transcriptSecondaryColor()->resolve(dark);
        const QColor chipInk = piece.answer ? EditorPalette::resolvedAccentColor(dark) : secondary;
        switch (piece.kind) {
        case Placed::Kind::Heading: drawText(painter, rect, Qt::TextWordWrap, piece, headingFont(), secondary); break;
        case Placed::Kind::Question: drawText(painter, rect, Qt::TextWordWrap, piece, questionFont(), primary(dark, 1)); break;
        case Placed::Kind::ChipPlate: {
            QColor fill = chipInk;
            // A tint of the chip's own ink, so plate and text stay in one colour.
            fill.setAlphaF(fill.alphaF() * 0.12f);
            QPainterPath plate;
            plate.addRoundedRect(rect, chipRadius, chipRadius);
            painter.fillPath(plate, fill);
            break;
        }
        case Placed::Kind::Check:
            // Centred on the chip's height, as the chip's row centres it.
            FileGlyphs::paintSymbol(painter, "checkmark", QRectF(rect.left(), rect.center().y() - checkSize / 2, checkSize, checkSize), chipInk,
                                    checkWeight);
            break;
        case Placed::Kind::ChipText: drawText(painter, rect, Qt::TextWordWrap, piece, chipFont(), chipInk); break;
        }
    }

public:
    // One line each for heading, question and answers, with empty ones left out: "Scope", "Which
    // one?" and "A, B" for two answers.
    QString plainText() const override
    {
        QStringList lines;
        for (const AnsweredQuestion &question : m_questions) {
            if (!question.header.empty()) lines << qt(question.header);
            if (!question.question.empty()) lines << qt(question.question);
            QStringList chips;
            for (const std::string &answer : question.chosen) chips << qt(answer);
            lines << (chips.isEmpty() ? QStringLiteral("Skipped") : chips.join(QStringLiteral(", ")));
        }
        return lines.join(QLatin1Char('\n'));
    }
    std::string describe() const override
    {
        // Unlike the plain text, empty fields keep their bars, so the fields stay in place: a
        // skipped question without a heading reads "[|Which one?|Skipped]".
        std::string text = "questions";
        for (const AnsweredQuestion &question : m_questions) {
            text += " [" + question.header + "|" + question.question + "|";
            if (question.chosen.empty()) text += "Skipped";
            for (size_t i = 0; i < question.chosen.size(); ++i) text += (i ? ", " : "") + question.chosen[i];
            text += "]";
        }
        return text;
    }
    std::vector<BlockMenuItem> menuItems() override
    {
        return copyMenuItems(plainText(), m_context);
    }

private:
    // Not changed after construction, which lets the base class keep the placed pieces by width
    // and appearance alone.
    std::vector<AnsweredQuestion> m_questions;
};

} // namespace

std::shared_ptr<AssistantBlockView> makeAnsweredQuestionsView(BlockViewContext context, std::vector<AnsweredQuestion> questions)
{
    return std::make_shared<AnsweredQuestionsView>(std::move(context), std::move(questions));
}

} // namespace tamb
