#include "richtext/WordWrapBreaks.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace tamb {

namespace {

// A stretch with no break in it longer than this many characters is set by
// the character first: far more than a line holds at any width a text is
// set in, so such a line rarely needs setting twice.
constexpr qsizetype kLongStretch = 200;

} // namespace

WordWrapBreaks::WordWrapBreaks(const QString &text)
{
    const qsizetype size = text.size();
    if (size <= kLongStretch) return;
    std::vector<char> mark(std::size_t(size) + 1, 0);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype at = lines.toNextBoundary(); at >= 0 && at <= size; at = lines.toNextBoundary()) mark[std::size_t(at)] = 1;
    for (qsizetype k = 0; k < size; ++k) {
        const QChar c = text.at(k);
        if (c.isSpace() || c == u'\t' || c == u'\u00AD' || c == QChar::ObjectReplacementCharacter) mark[std::size_t(k)] = 1;
    }
    m_next.assign(std::size_t(size) + 2, int(size) + 1);
    for (qsizetype k = size; k >= 0; --k) m_next[std::size_t(k)] = mark[std::size_t(k)] ? int(k) : m_next[std::size_t(k) + 1];
}

void WordWrapBreaks::setLineWidth(QTextLayout &layout, QTextLine &line, double width) const
{
    const qsizetype start = line.textStart();
    if (start + 1 < qsizetype(m_next.size())) {
        const qsizetype nextBreak = m_next[std::size_t(start) + 1];
        if (nextBreak - start > kLongStretch) {
            QTextOption option = layout.textOption();
            const QTextOption::WrapMode mode = option.wrapMode();
            option.setWrapMode(QTextOption::WrapAnywhere);
            layout.setTextOption(option);
            line.setLineWidth(width);
            option.setWrapMode(mode);
            layout.setTextOption(option);
            if (start + line.textLength() < nextBreak) return;
        }
    }
    line.setLineWidth(width);
}

} // namespace tamb
