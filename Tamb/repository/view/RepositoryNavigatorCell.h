#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/glyphs/FileIcon.h"

class QPainter;
class QPalette;

namespace tamb {

struct RepositoryNode;

// A symbol's picture in one colour, made once per name, size, weight and
// colour for the life of the process (each appearance resolves its own
// colours, so it gets images of its own); null for a name the set lacks,
// which is not remembered.
QPixmap tintedSymbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour);
// How far right a symbol at 11 points, semibold, moves so that its ink's
// horizontal centroid sits on its box's centre; 0 without ink. Measured
// once per name.
double symbolInkOffset(std::string_view name);
// "RRGGBBAA" in upper-case hexadecimal, each channel times 255 truncated.
QString colorCacheKey(const QColor &colour);

// One navigator row drawn whole from its node and a few flags: the
// selection band or the menu's outline, the chevron or icon by depth, the
// outdated bucket's box, the current branch's checkmark, the trailing
// text and the name. The rows hold no widgets; the outline asks a cell to
// paint each row it shows.
struct RepositoryNavigatorCell {
    const RepositoryNode *node = nullptr;
    int depth = 0;
    bool isCollapsed = false;
    bool isSelected = false;
    bool isFocusedSelection = false;
    bool showsContextOutline = false;

    // The fonts of the rows, from the list's own (the system) font.
    struct Fonts {
        QFont row, currentRow, section, trailing;
        static Fonts from(const QFont &system);
    };

    // What a row draws, in its own coordinates (y down). A row too narrow
    // for its content draws nothing at all.
    struct Layout {
        struct Mark {
            std::string symbol;
            QRectF box; // a square the picture is centred in, or the
                        // picture's own rectangle (the archive box)
            double pointSize = 0;
            FileIcon::Weight weight = FileIcon::Weight::Regular;
            QColor colour;
            bool centred = true;
        };
        bool drawn = false;
        std::optional<QRectF> band;
        bool bandEmphasised = false;
        std::optional<QRectF> contextOutline;
        std::vector<Mark> marks;
        QString trailing;
        QRectF trailingRect;
        QColor trailingColour;
        QString name;
        QRectF nameRect;
        QFont nameFont;
        QColor nameColour;
        double baseline = 0;
    };

    // `width` is the row's width, `x0` the cell's left within it,
    // `height` the row's height.
    Layout layout(double width, double x0, double height, const Fonts &fonts, const QPalette &palette) const;
    void draw(QPainter &painter, const QRectF &row, const Fonts &fonts, const QPalette &palette) const;

    static constexpr int rowHeight = 24;
};

} // namespace tamb
