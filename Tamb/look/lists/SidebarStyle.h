#pragma once

#include "look/glyphs/SymbolImages.h"

#include <QtGui/QColor>
#include <QtGui/QPixmap>

#include "look/glyphs/FileIcon.h"

#include <optional>
#include <string>

class QPainter;
class QPalette;
class QRectF;
class QWidget;

namespace tamb::SidebarStyle {

// Whether a palette is the dark appearance.
bool isDark(const QPalette &palette);
// The focused band's fill: the accent lifted by 14/255 (17 in blue), kept
// as it was while the application was last active.
QColor accentFill(const QPalette &palette);
// The accent itself (drop highlights and marks).
QColor accent(const QPalette &palette);
// The band of a list without focus: the unemphasized selection at 35 %.
QColor unfocusedBand(const QPalette &palette);
QColor label(const QPalette &palette);
QColor secondaryLabel(const QPalette &palette);
QColor tertiaryLabel(const QPalette &palette);
// The section headings' text and background ("sidebarSectionHeading",
// "sidebarSectionHeadingBackground").
QColor sectionHeading(const QPalette &palette);
QColor sectionHeadingBackground(const QPalette &palette);

// A drag picture: the title after a 16-point icon box on a rounded card.
QPixmap dragImage(const QString &title, const std::optional<QPixmap> &icon, const QPalette &palette);
// The icon of a file or folder for drag pictures.
QPixmap fileSymbolImage(const std::string &path, bool isDirectory, const std::optional<std::string> &language,
                        const QPalette &palette);
// A symbol for drag pictures, in the secondary ink.
QPixmap symbolImage(const std::string &symbol, const QPalette &palette);

// The label a list shows in place of rows it does not have ("No results").
QWidget *emptyStateLabel(const QString &text, int topPadding, QWidget *parent);

} // namespace tamb::SidebarStyle
