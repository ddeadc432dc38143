#pragma once

#include <QString>

#include <vector>

class QTextLayout;
class QTextLine;

namespace tamb {

// Word-or-anywhere wrapping in linear time. Qt's own reads each line's
// first word to its end before it finds that the word overflows and breaks
// it anywhere, so a text of one long unbreakable stretch (a reply of "]"
// alone, a minified line of code) costs the square of its length. This
// marks where a line could break by word (a line boundary, a space, a tab,
// a soft hyphen, an object); a line that starts a long stretch is first set
// by the character, and kept when it ends before the stretch does (word
// wrapping finds no break in it and sets it by the character too);
// otherwise it is set again by word. The lines come out as word wrapping
// sets them, each read about once. Built from the text the layout holds.
class WordWrapBreaks {
public:
    explicit WordWrapBreaks(const QString &text);

    // Sets `line` of `layout` (whose wrap mode is word-or-anywhere) at
    // `width`, as `QTextLine::setLineWidth` would.
    void setLineWidth(QTextLayout &layout, QTextLine &line, double width) const;

private:
    // Per position, the first at or after it where a line could break by
    // word; empty for a text too short to hold a long stretch.
    std::vector<int> m_next;
};

} // namespace tamb
