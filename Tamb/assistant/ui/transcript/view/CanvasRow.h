#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/ui/transcript/MessageBlock.h"
#include "assistant/ui/chatview/ChatChromeMetrics.h"
#include "richtext/AttrString.h"

namespace tamb {

class AssistantBlockView;
struct CodeColours;
bool operator==(const CodeColours &, const CodeColours &);

// One row of the transcript canvas's feed: its key (unique in the feed),
// its top within the stacked content, its height and what it draws. `gap`
// is the free space above a row's content.
struct CanvasRow {
    struct ImageTile {
        std::string payload; // base64, as the message holds it
        std::optional<std::string> cacheKey;
        QSizeF size;
        friend bool operator==(const ImageTile &, const ImageTile &) = default;
    };

    struct Prose {
        QString text;
        double gap = 0;
        double topTrim = 0;
        bool viaTextKit = false;
        int maxLines = 0; // 0: no limit
        double indent = 0;
        // Markdown prose as attributed text, set by the rich text layout;
        // `text` is then its plain characters.
        std::shared_ptr<const AttrString> rich;
        // A long reply set in several rows: the text is the rest of the
        // line the row above ends in, or the next line of its paragraph. A
        // copy joins the two as one text (with a line feed between lines).
        bool continuesLine = false;
        bool continuesParagraph = false;
        friend bool operator==(const Prose &, const Prose &) = default;
    };
    struct Bubble {
        QString text;
        double textWidth = 0;
        double gap = 0;
        double topTrim = 0;
        std::vector<ImageTile> tiles;
        // The user's markdown with its fold link, as attributed text;
        // `text` is then its plain characters.
        std::shared_ptr<const AttrString> rich;
        friend bool operator==(const Bubble &, const Bubble &) = default;
    };
    struct Code {
        QString text;
        double gap = 0;
        double indent = 0;
        bool scrolls = true;
        double offsetX = 0;
        // Colours made off the main thread; the text shows plain until they land.
        std::shared_ptr<const CodeColours> colours;
        // Room inside the plate before the text, where a read's line
        // numbers hang.
        double gutter = 0;
        // The room inside the plate beside the text, and above and below
        // it: the code box's for a fence or a read; an edit's lines pad
        // themselves less (`EditDiffBox`).
        double sidePadding = AssistantCodeBox::hPadding;
        double endPadding = AssistantCodeBox::vPadding;
        // Room between the lines: a tool's output and a read's rows stand
        // a point apart; a fence's and an edit's lines touch.
        double lineGap = 0;
        // Room between the text's own lines only, not between the pieces
        // of a wrapped one: a read's rows.
        double rowGap = 0;
        // Unwrapped, a washed line's band runs along its own text, its
        // padding past each end, and scrolls with it: an edit's lines are
        // each as wide as itself. Otherwise bands cross the plate.
        bool washesFollowText = false;
        // The text's last line is a note, not code (an edit's "… N more
        // lines"): set in its own font, a little under the code. The
        // row's height and its live cell's both count it as set.
        bool note = false;
        friend bool operator==(const Code &a, const Code &b)
        {
            return a.text == b.text && a.gap == b.gap && a.indent == b.indent && a.scrolls == b.scrolls && a.offsetX == b.offsetX
                && a.gutter == b.gutter && a.sidePadding == b.sidePadding && a.endPadding == b.endPadding && a.lineGap == b.lineGap && a.rowGap == b.rowGap
                && a.washesFollowText == b.washesFollowText && a.note == b.note
                && (a.colours == b.colours || (a.colours && b.colours && *a.colours == *b.colours));
        }
    };
    struct Header {
        QString text;
        double gap = 0;
        bool expanded = false;
        std::optional<QString> chip;
        std::optional<GroupBoxPosition> box;
        // A symbol drawn before the text, two spaces from it; empty: none.
        std::string symbol;
        // Where in `text` a tool's subtitle (drawn faint) and an edit's
        // counts (the added lines green, the removed red) begin; -1: none.
        int subtitleAt = -1;
        int countsAt = -1;
        // A failed tool's header is red.
        bool failed = false;
        friend bool operator==(const Header &, const Header &) = default;
    };
    struct Divider {
        QString text;
        double gap = 0;
        friend bool operator==(const Divider &, const Divider &) = default;
    };
    struct Images {
        std::vector<ImageTile> tiles;
        double gap = 0;
        friend bool operator==(const Images &, const Images &) = default;
    };
    struct Status {
        double topPad = 0;
        friend bool operator==(const Status &, const Status &) = default;
    };
    // A row that a hosted view will show; until its island comes, the
    // canvas draws `text` quietly in its place.
    struct Hosted {
        bool image = false;
        QString text;
        double gap = 0;
        // A code row shown by its live cell: `text` is its code, which the
        // one selection and copy take by offsets as in a drawn row.
        bool code = false;
        // A live cell of the transcript shows the row (a queued message,
        // "Resume"): it is one of the canvas's islands.
        bool cell = false;
        friend bool operator==(const Hosted &, const Hosted &) = default;
    };
    struct Pending {
        friend bool operator==(const Pending &, const Pending &) = default;
    };
    // A block drawn by its own view: `gap` above the row's content, then
    // the view inside its insets (`indent` on the leading side).
    struct Block {
        std::shared_ptr<AssistantBlockView> view;
        double gap = 0;
        double indent = 0;
        double trailing = 0;
        double top = 0;
        double bottom = 0;
        // The box the view draws in, in the frame of its row.
        QRectF box(const QRectF &frame) const
        {
            return QRectF(frame.left() + indent, frame.top() + gap + top, frame.width() - indent - trailing,
                          frame.height() - gap - top - bottom);
        }
        // The width the view is laid out in, in a column `width` wide.
        double viewWidth(double width) const { return width - indent - trailing; }
        // The height the row takes in a column `width` wide: the view's
        // ideal height in its insets. Drawing, measuring and the live cell
        // all take it from here.
        double height(double width) const;
        friend bool operator==(const Block &, const Block &) = default;
    };
    using Kind = std::variant<Prose, Bubble, Code, Header, Divider, Images, Status, Hosted, Pending, Block>;

    std::string key;
    double y = 0;
    double height = 0;
    Kind kind;
    friend bool operator==(const CanvasRow &, const CanvasRow &) = default;
};

} // namespace tamb
