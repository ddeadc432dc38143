/*
 * Paints the model's visible rows on a grid of equal cells and passes keys, composed text, mouse,
 * wheel, pastes and drops to the model or its emulator. Font, insets and widget size give the
 * number of columns and rows sent to the model; its change signal comes back as a scroll bar
 * update and a repaint. Painting and positionAt share the cell size, the top inset and the first
 * visible row, so a point and the cell drawn under it agree. A mouse event goes either to the
 * running program or to the view's own selection, and reportsMouse decides which.
 */
#include "terminal/view/LaunchTrimmedTerminalView.h"

#include "foundation/ChangedField.h"
#include "terminal/TerminalDroppedPaths.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalPalette.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// Builds the emulator's modifier bits: Ctrl+Shift gives Control | Shift. Qt flags other than these
// three, such as Meta or the keypad flag, are dropped.
unsigned terminalModifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned mods = TerminalEmulator::None;
    if (modifiers & Qt::ShiftModifier) mods |= TerminalEmulator::Shift;
    if (modifiers & Qt::ControlModifier) mods |= TerminalEmulator::Control;
    if (modifiers & Qt::AltModifier) mods |= TerminalEmulator::Alt;
    return mods;
}

// The report's button number: 1 left, 2 middle, 3 right.
int reportedButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    // Zero means the button has no number; the press and release handlers test for it and then
    // send no report.
    default: return 0;
    }
}

} // namespace

LaunchTrimmedTerminalView::LaunchTrimmedTerminalView(TerminalModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the widget before a paint, so paintEvent has to cover the whole area
    // itself, which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setCursor(Qt::IBeamCursor);
    // Without tracking, Qt sends moves only while a button is held, and both link hover and motion
    // reports need the others.
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    m_palette = darkPalette();
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // updateScrollBar moves the bar to follow the model; writing that value back would scroll
        // the model in turn.
        if (m_updatingScrollBar) return;
        // The bar counts from the oldest line and the model's offset from the newest: with a
        // maximum of 500, a bar value of 480 is an offset of 20.
        m_model.setScrollOffset(m_scrollBar->maximum() - value);
    });
    setTerminalFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The lambda captures this, so the connection kept in m_changed must not outlive the view.
    m_changed = m_model.changed.connect([this] { modelChanged(); });
}

LaunchTrimmedTerminalView::~LaunchTrimmedTerminalView() = default;

void LaunchTrimmedTerminalView::setTerminalFont(const QFont &font)
{
    m_font = font;
    m_font.setStyleHint(QFont::Monospace);
    const QFontMetricsF metrics(m_font);
    // The width of one M serves for all columns. The floor of one pixel keeps the divisions by the
    // cell size finite if the font reports no size.
    m_cellWidth = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    m_cellHeight = std::max(1.0, std::ceil(metrics.height()));
    m_ascent = metrics.ascent();
    // The same widget holds a different number of cells once their size changes, and no resize
    // event will say so.
    fitGrid();
    update();
}

void LaunchTrimmedTerminalView::setColors(const QColor &foreground, const QColor &background, const std::array<uint32_t, 16> &palette)
{
    m_foreground = foreground;
    m_background = background;
    m_palette = palette;
    update();
}

void LaunchTrimmedTerminalView::setCaretColors(const QColor &caret, const QColor &caretText)
{
    m_caret = caret;
    m_caretText = caretText;
    update();
}

// Counts the whole cells that fit once the insets are taken off. A size of 800 by 600 with a right
// inset of 10, no top inset and cells of 8 by 17 gives 790 / 8 = 98 columns and 600 / 17 = 35
// rows. A size smaller than the insets gives zero, not a negative count.
std::pair<int, int> LaunchTrimmedTerminalView::gridSizeFor(QSize size) const
{
    // A negative right inset stands for no choice made: the scroll bar's preferred width is then
    // kept free.
    const double right = m_rightInset >= 0 ? m_rightInset : m_scrollBar->sizeHint().width();
    const double width = size.width() - right;
    const double height = size.height() - m_topInset;
    return {int(std::max(0.0, width) / m_cellWidth), int(std::max(0.0, height) / m_cellHeight)};
}

void LaunchTrimmedTerminalView::applyFrame(const QRectF &frame, double top, double right)
{
    // Both insets are stored before setGeometry, because the resize handler reads them.
    m_topInset = top;
    m_rightInset = right;
    const QRect wanted = frame.toRect();
    if (geometry() != wanted) {
        setGeometry(wanted); // resizeEvent recomputes the grid
    } else {
        // An unchanged geometry raises no resize event, yet the insets may differ, so the grid is
        // fitted here.
        fitGrid();
        update();
    }
}

void LaunchTrimmedTerminalView::fitGrid()
{
    // The grid is the shell's screen: a view that is hidden, or that still
    // has the size it was created with, has no say in it.
    if (!isVisible() || !testAttribute(Qt::WA_Resized)) return;
    const auto [columns, rows] = gridSizeFor(size());
    // A view too small for one whole cell leaves the model at the size it had.
    if (columns >= 1 && rows >= 1) m_model.resize(columns, rows);
}

void LaunchTrimmedTerminalView::setLinkCursorRects(std::vector<TerminalRect> rectangles)
{
    // Hover sets these again on each move over a link, so a repaint is asked for only when the
    // rectangles differ.
    if (storeIfChanged(m_linkRects, std::move(rectangles))) update();
}

void LaunchTrimmedTerminalView::clearLinkHover()
{
    m_armedLink.reset();
    setLinkCursorRects({});
    setCursor(Qt::IBeamCursor);
}

// Keeps the answer for the last word asked about, so a pointer moving within one word calls
// resolveLink once. The answer stands until a different word is asked for. With no resolveLink
// set, nothing is openable.
bool LaunchTrimmedTerminalView::isOpenable(const std::string &word)
{
    if (m_lastResolved && m_lastResolved->first == word) return m_lastResolved->second;
    const bool openable = resolveLink && resolveLink(word);
    m_lastResolved = std::pair(word, openable);
    return openable;
}

// Shows the link under the pointer while Ctrl is held, or takes the hover away. A hit from linkAt
// counts only if isOpenable agrees; failing that, a hit from hyperlinkAt is shown without that
// check.
void LaunchTrimmedTerminalView::updateLinkHover(QPointF point, bool controlHeld)
{
    if (!controlHeld || !rect().contains(point.toPoint())) {
        // Ordinary moves without Ctrl end here, and with nothing shown there is no cursor or
        // repaint to reset.
        if (m_armedLink || !m_linkRects.empty()) clearLinkHover();
        return;
    }
    auto show = [&](const TerminalPointer::LinkHit &hit) {
        m_armedLink = hit.text;
        setLinkCursorRects(hit.rectangles);
        setCursor(Qt::PointingHandCursor);
    };
    if (const auto link = TerminalPointer::linkAt(m_model, metrics(), point.x(), point.y()); link && isOpenable(link->text)) {
        show(*link);
        return;
    }
    if (const auto hyperlink = TerminalPointer::hyperlinkAt(m_model, metrics(), point.x(), point.y())) {
        show(*hyperlink);
        return;
    }
    clearLinkHover();
}

void LaunchTrimmedTerminalView::resizeEvent(QResizeEvent *)
{
    const int barWidth = m_scrollBar->sizeHint().width();
    // The bar starts below the top inset; the clamp avoids a negative height when the view is
    // shorter than that inset.
    m_scrollBar->setGeometry(width() - barWidth, int(m_topInset), barWidth, std::max(0, height() - int(m_topInset)));
    fitGrid();
}

// A size given while the view was hidden reaches the grid once it shows.
void LaunchTrimmedTerminalView::showEvent(QShowEvent *) { fitGrid(); }

void LaunchTrimmedTerminalView::modelChanged()
{
    updateScrollBar();
    update();
}

void LaunchTrimmedTerminalView::updateScrollBar()
{
    const int maximum = int(m_model.emulator().scrollbackCount());
    // Setting the range or the value can emit valueChanged, for instance when a smaller maximum
    // clamps the old value. The flag holds off the handler until range and value agree with the
    // model again.
    m_updatingScrollBar = true;
    m_scrollBar->setRange(0, maximum);
    m_scrollBar->setPageStep(m_model.rows());
    m_scrollBar->setValue(maximum - m_model.scrollOffset());
    m_updatingScrollBar = false;
}

QColor LaunchTrimmedTerminalView::resolve(const TerminalColor &color, bool foreground, bool bold) const
{
    switch (color.kind) {
    case TerminalColor::Kind::Default:
        return foreground ? m_foreground : m_background;
    case TerminalColor::Kind::Indexed: {
        uint8_t index = color.index;
        // Bold text in one of the first eight colours takes its counterpart eight places up, so
        // index 1 becomes 9. Backgrounds and higher indexes keep their own colour.
        if (foreground && bold && index < 8) index = uint8_t(index + 8);
        return QColor::fromRgb(indexedColor(index, m_palette));
    }
    case TerminalColor::Kind::RGB:
        return QColor(color.red, color.green, color.blue);
    }
    return m_foreground;
}

// Draws in layers, later ones over earlier ones. Each row gets its backgrounds, then text, then
// underline and strike lines, then a cursor standing past the end of the line. Search marks and
// the link mark follow once the rows are done, and being translucent in their large areas they
// leave the text readable. The event's region is not consulted: each paint goes through the whole
// visible grid.
void LaunchTrimmedTerminalView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    const TerminalEmulator &emulator = m_model.emulator();
    const int64_t first = m_model.firstVisibleRow();
    const auto selection = m_model.selection();
    const TerminalPosition cursor = emulator.cursorPosition();
    QFont bold = m_font;
    bold.setBold(true);
    QFont italic = m_font;
    italic.setItalic(true);

    auto inSelection = [&](int64_t row, int column) {
        if (!selection) return false;
        const TerminalPosition at{row, column};
        // The end is exclusive: on one row, a selection from column 2 to column 5 covers columns
        // 2, 3 and 4.
        return selection->first <= at && at < selection->second;
    };

    struct Styled {
        QColor foreground, background;
        int font = 0; // 0 regular, 1 bold, 2 italic
    };
    const QFont *fonts[3] = {&m_font, &bold, &italic};
    const QColor selectionColor = palette().color(QPalette::Highlight);
    for (int screenRow = 0; screenRow < m_model.rows(); ++screenRow) {
        const int64_t row = first + screenRow;
        // A line can hold fewer cells than the grid has columns. The remainder keeps the fill made
        // at the start of the paint.
        const TerminalLineCells cells = emulator.line(row);
        const double y = m_topInset + screenRow * m_cellHeight;
        const int count = int(cells.size());
        std::vector<Styled> styles;
        styles.resize(size_t(count));
        for (int column = 0; column < count; ++column) {
            const TerminalCell &cell = cells[size_t(column)];
            Styled &style = styles[size_t(column)];
            style.foreground = resolve(cell.foreground, true, cell.attributes.bold);
            style.background = resolve(cell.background, false, false);
            // The order decides what wins: reverse swaps first, selection then replaces the
            // background, and the caret replaces both colours, so it stays visible inside a
            // selection.
            if (cell.attributes.reverse) std::swap(style.foreground, style.background);
            if (inSelection(row, column)) style.background = selectionColor;
            if (m_model.scrollOffset() == 0 && emulator.cursorVisible() && row == cursor.row && column == cursor.column && hasFocus()) {
                style.background = m_caret;
                style.foreground = m_caretText;
            }
            // There is no font for bold and italic together; a cell with both is drawn bold.
            style.font = cell.attributes.bold ? 1 : (cell.attributes.italic ? 2 : 0);
        }
        // Backgrounds, one rectangle per run of one colour.
        for (int column = 0; column < count;) {
            int end = column + 1;
            while (end < count && styles[size_t(end)].background == styles[size_t(column)].background) ++end;
            // Runs in the default background were painted by the first fill. With columns 0 to 3
            // default and 4 to 6 red, one rectangle is drawn, starting at column 4 and three cells
            // wide.
            if (styles[size_t(column)].background != m_background)
                painter.fillRect(QRectF(column * m_cellWidth, y, (end - column) * m_cellWidth, m_cellHeight), styles[size_t(column)].background);
            column = end;
        }
        // Text, one call per run of narrow characters in one style; wide and
        // combined characters are drawn on their own so they keep their cells.
        auto isPlain = [&](int column) {
            const TerminalCell &cell = cells[size_t(column)];
            // The upper bound also guarantees that a character fits a single QChar, which the run
            // loop relies on when it narrows to char16_t.
            return cell.width == 1 && !cell.combining && cell.character < 0x2E80;
        };
        for (int column = 0; column < count;) {
            const TerminalCell &cell = cells[size_t(column)];
            // A run does not start on an empty cell, though it may pass over one further on.
            if (cell.width == 0 || cell.character == 0) {
                ++column;
                continue;
            }
            const Styled &style = styles[size_t(column)];
            QString text;
            int end = column;
            if (isPlain(column)) {
                while (end < count && isPlain(end) && styles[size_t(end)].foreground == style.foreground &&
                       styles[size_t(end)].font == style.font) {
                    // An empty cell inside a run becomes a space; leaving it out would pull the
                    // following characters one column to the left.
                    const char32_t c = cells[size_t(end)].character ? cells[size_t(end)].character : U' ';
                    text += QChar(char16_t(c));
                    ++end;
                }
            } else {
                char32_t characters[2] = {cell.character, cell.combining};
                // Base and combining character go into one string so that Qt places the mark on
                // its base, and fromUcs4 makes surrogate pairs where a character needs them.
                text = QString::fromUcs4(characters, cell.combining ? 2 : 1);
                end = column + 1;
            }
            painter.setFont(*fonts[style.font]);
            painter.setPen(style.foreground);
            // drawText takes the baseline, not the top of the cell, hence the added ascent.
            painter.drawText(QPointF(column * m_cellWidth, y + m_ascent), text);
            column = end;
        }
        for (int column = 0; column < count; ++column) {
            const TerminalCell &cell = cells[size_t(column)];
            if (!cell.attributes.underline && !cell.attributes.strike) continue;
            // The line runs under the full width of a wide cell: at 8 pixels per cell, a width of
            // 2 gives 16 pixels. A cell of width zero still gets one cell's worth.
            const QRectF box(column * m_cellWidth, y, m_cellWidth * std::max<int>(cell.width, 1), m_cellHeight);
            if (cell.attributes.underline) painter.fillRect(QRectF(box.left(), y + m_cellHeight - 2, box.width(), 1), styles[size_t(column)].foreground);
            if (cell.attributes.strike) painter.fillRect(QRectF(box.left(), y + m_cellHeight / 2, box.width(), 1), styles[size_t(column)].foreground);
        }
        // The cursor on an empty part of its line.
        if (m_model.scrollOffset() == 0 && emulator.cursorVisible() && row == cursor.row && cursor.column >= int(cells.size())) {
            // No cell exists here whose style could be recoloured, so the caret is a box of its
            // own: filled with the keyboard focus, an outline without it.
            const QRectF box(cursor.column * m_cellWidth, y, m_cellWidth, m_cellHeight);
            if (hasFocus()) painter.fillRect(box, m_caret);
            else {
                painter.setPen(m_caret);
                // Moving in by half a pixel keeps the one-pixel outline within the cell.
                painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
            }
        }
    }

    // Find highlights.
    const auto &highlights = m_model.searchHighlights();
    for (size_t i = 0; i < highlights.size(); ++i) {
        const TerminalSearchMatch &match = highlights[i];
        const int columns = m_model.columns();
        const TerminalPosition end = searchMatchEnd(match, columns);
        // Rows are absolute, so matches that end above the view or begin below it are skipped
        // before any drawing.
        if (end.row < first || match.row >= first + m_model.rows()) continue;
        // currentHighlight counts from one, so a value of zero marks no match as current.
        const bool current = int(i) + 1 == m_model.currentHighlight();
        painter.setPen(Qt::NoPen);
        painter.setBrush(current ? QColor(255, 214, 10, 140) : QColor(200, 200, 200, 56));
        // A match the terminal wrapped: a mark on each of its rows.
        for (int64_t row = std::max(match.row, first); row <= end.row && row < first + m_model.rows(); ++row) {
            // At 80 columns, a match from row 10, column 78 to row 11, column 3 is marked on
            // columns 78 and 79 of the first row and 0 to 2 of the second.
            const int from = row == match.row ? match.column : 0;
            const int to = row == end.row ? end.column : columns;
            painter.drawRoundedRect(QRectF(from * m_cellWidth, m_topInset + double(row - first) * m_cellHeight,
                                           (to - from) * m_cellWidth, m_cellHeight), 4, 4);
        }
    }

    // The link under the pointer while Ctrl is held.
    const QColor accent = palette().color(QPalette::Highlight);
    // These rectangles are already in view pixels, so neither the cell size nor the top inset is
    // applied to them.
    for (const TerminalRect &r : m_linkRects) {
        QColor wash = accent;
        wash.setAlphaF(0.16f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(r.x, r.y + 0.5, r.width, r.height - 1), 3, 3);
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(r.x, r.y + r.height - 3, r.width, 2), 1, 1);
    }
}

bool LaunchTrimmedTerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the shell.
}

// Tests run from the most specific to the most general: Ctrl by itself, the view's own shortcuts,
// named keys, Ctrl with a letter, and last the text Qt made of the key. The returns before the
// scroll reset leave the scroll position alone.
void LaunchTrimmedTerminalView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->key() == Qt::Key_Control) {
        // A key event carries no pointer position, so the global one is used; a link under a
        // resting pointer lights up without a move.
        updateLinkHover(mapFromGlobal(QCursor::pos()), true);
        return;
    }
    // The modifiers must match exactly. Ctrl+C without Shift falls through to the letter branch
    // and reaches the program.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_C) {
        copySelection();
        return;
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_V) {
        paste();
        return;
    }
    const unsigned mods = terminalModifiers(modifiers);
    using Key = TerminalEmulator::Key;
    std::optional<Key> key;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = Key::Enter; break;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; both become Tab, and the Shift bit in mods tells them
    // apart.
    case Qt::Key_Backtab: key = Key::Tab; break;
    case Qt::Key_Backspace: key = Key::Backspace; break;
    case Qt::Key_Escape: key = Key::Escape; break;
    case Qt::Key_Up: key = Key::Up; break;
    case Qt::Key_Down: key = Key::Down; break;
    case Qt::Key_Left: key = Key::Left; break;
    case Qt::Key_Right: key = Key::Right; break;
    case Qt::Key_Insert: key = Key::Insert; break;
    case Qt::Key_Delete: key = Key::Delete; break;
    case Qt::Key_Home: key = Key::Home; break;
    case Qt::Key_End: key = Key::End; break;
    case Qt::Key_PageUp:
        if (modifiers & Qt::ShiftModifier) {
            // A positive count goes back into the scrollback, a negative one towards the newest
            // line, here by one screenful.
            m_model.scrollLines(m_model.rows());
            return;
        }
        key = Key::PageUp;
        break;
    case Qt::Key_PageDown:
        if (modifiers & Qt::ShiftModifier) {
            m_model.scrollLines(-m_model.rows());
            return;
        }
        key = Key::PageDown;
        break;
    default:
        // Relies on both enumerations numbering F1 to F12 without gaps: F5 is F1 plus 4.
        if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F12) key = Key(int(Key::F1) + event->key() - Qt::Key_F1);
        break;
    }
    // Typing brings the view back to the live screen, where its effect shows.
    m_model.setScrollOffset(0);
    if (key) {
        m_model.emulator().sendKey(*key, mods);
        return;
    }
    if (modifiers & Qt::ControlModifier && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        // The letter comes from the key code, since with Ctrl held the event's text is a control
        // character. Ctrl+C gives 'a' + 2 = 'c' plus the Control bit. Shift is masked out, so
        // Ctrl+Shift+B sends the same as Ctrl+B.
        m_model.emulator().sendCharacter(char32_t('a' + (event->key() - Qt::Key_A)), mods & ~TerminalEmulator::Shift);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        // Keys that make no text, such as a modifier pressed alone, are left to Qt's default
        // handling.
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift is already part of the text ('A', not 'a') and is not passed on. Alt goes along only
    // when m_optionAsMeta is set.
    const unsigned characterModifiers = (m_optionAsMeta && (mods & TerminalEmulator::Alt)) ? unsigned(TerminalEmulator::Alt) : 0u;
    // toUcs4 joins surrogate pairs, so a character beyond 16 bits is sent once and not as two
    // halves.
    for (char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7f) m_model.send(std::string(1, char(c)));
        else m_model.emulator().sendCharacter(c, characterModifiers);
    }
}

void LaunchTrimmedTerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    // The composed text goes to the program as typed text; the composition
    // itself stays with the input method's own window.
    const QString text = event->commitString();
    if (!text.isEmpty()) {
        m_model.setScrollOffset(0);
        for (char32_t c : text.toUcs4()) m_model.emulator().sendCharacter(c, 0);
    }
    event->accept();
}

QVariant LaunchTrimmedTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: {
        // The caret's cell, so the candidate window opens beside it.
        const TerminalEmulator &emulator = m_model.emulator();
        // Turns the cursor's absolute row into a row of the view: with the screen top at 100, the
        // cursor on its row 5 and the view scrolled back to row 90, the result is 15.
        const int64_t screenRow = emulator.screenTopRow() + emulator.cursorRow() - m_model.firstVisibleRow();
        return QRectF(emulator.cursorColumn() * m_cellWidth, m_topInset + double(screenRow) * m_cellHeight, m_cellWidth, m_cellHeight).toRect();
    }
    case Qt::ImFont: return m_font;
    // Predicted words and automatic capitals would change what is typed into a command.
    case Qt::ImHints: return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QWidget::inputMethodQuery(query);
    }
}

void LaunchTrimmedTerminalView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // With pixel distances, delta counts cell heights: 32 pixels over cells of 16 are 2 lines.
    // Without them it counts wheel notches of 120 units, worth 3 lines each.
    const double delta = pixels.isNull() ? event->angleDelta().y() / 120.0 : pixels.y() / m_cellHeight;
    if (delta == 0) return;
    const int lines = pixels.isNull() ? int(std::lround(std::fabs(delta) * 3)) : int(std::lround(std::fabs(delta)));
    if (lines == 0) return; // consumed
    TerminalEmulator &emulator = m_model.emulator();
    if (emulator.mouseReporting() && m_model.scrollOffset() == 0) {
        if (const auto at = positionAt(event->position())) {
            const int screenRow = int(at->row - m_model.firstVisibleRow());
            // Buttons 4 and 5 stand for wheel up and wheel down. A wheel has no release, so one
            // press is sent for each line.
            for (int i = 0; i < lines; ++i) emulator.sendMouseButton(screenRow, at->column, delta > 0 ? 4 : 5, true, 0);
        }
        // A program that asked for reports owns the wheel: over the margin nothing is sent, and
        // the scrollback does not move either.
        return;
    }
    if (emulator.alternateScreen() && m_model.scrollOffset() == 0) {
        // A full-screen program that asked for no mouse reports (less, man)
        // has no scrollback of its own here: the wheel moves it with the
        // cursor keys, in the program's cursor-key mode, as xterm's
        // alternate-scroll mode does.
        for (int i = 0; i < lines; ++i) emulator.sendKey(delta > 0 ? TerminalEmulator::Key::Up : TerminalEmulator::Key::Down, 0);
        return;
    }
    m_model.scrollLines(delta > 0 ? lines : -lines);
}

// Finds the cell under a point, with its row absolute. With cells of 8 by 16, a top inset of 4 and
// first visible row 100, the point (20, 40) gives column 20 / 8 = 2 and row 100 + 36 / 16 = 102.
// Points in the margin give nothing.
std::optional<TerminalPosition> LaunchTrimmedTerminalView::positionAt(QPointF point) const
{
    // Tested before the division because int() truncates towards zero: -3 / 8 would become column
    // 0 and pass the range check below.
    if (point.x() < 0 || point.y() < m_topInset) return std::nullopt;
    const int column = int(point.x() / m_cellWidth);
    const int screenRow = int((point.y() - m_topInset) / m_cellHeight);
    if (column < 0 || screenRow < 0 || column >= m_model.columns() || screenRow >= m_model.rows()) return std::nullopt;
    return TerminalPosition{m_model.firstVisibleRow() + screenRow, column};
}

void LaunchTrimmedTerminalView::mousePressEvent(QMouseEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->button() == Qt::LeftButton && modifiers == Qt::ControlModifier) {
        // Ctrl+click opens; it neither activates the pane nor focuses the
        // terminal. What it opens can take this view's place in its pane
        // (a file already open there gets its tab back), which frees the
        // view: the hover goes first, and the call is the last thing done,
        // on a copy that outlives the view.
        clearLinkHover();
        if (const auto open = onCommandClick) open(event->position());
        return;
    }
    // Qt hands the keyboard to a clicked widget before the press reaches
    // it: a press that brought the keyboard here found the terminal
    // unfocused, and so does not move the shell's cursor on release.
    const bool hadFocus = hasFocus() && !std::exchange(m_focusTakenByPress, false);
    if (const auto activate = onActivate) {
        // The callback may free this view. The QPointer then turns null, and no member may be
        // touched after that.
        const QPointer<LaunchTrimmedTerminalView> alive = this;
        activate();
        if (!alive) return;
    }
    // Comes after hadFocus was taken; the other way round, the view would seem to have been
    // focused before each press.
    setFocus(Qt::MouseFocusReason);
    if (reportsMouse(modifiers)) {
        if (const auto at = positionAt(event->position()); at && reportedButton(event->button())) {
            // Set only when a press was really sent, so mouseReleaseEvent does not report a
            // release for a press in the margin.
            m_reportingPress = true;
            m_model.emulator().sendMouseButton(int(at->row - m_model.firstVisibleRow()), at->column, reportedButton(event->button()), true,
                                               terminalModifiers(modifiers));
        }
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        // Reads the primary selection, which the release handler fills, and not the clipboard that
        // paste() uses.
        const QString text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) m_model.emulator().sendPaste(text.toStdString());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // With a modifier held no position is kept, which stops the release from counting as a plain
    // click.
    m_pressedAt = modifiers == Qt::NoModifier ? std::optional(event->position()) : std::nullopt;
    m_pressedWhileFocused = hadFocus;
    // Empty for a press outside the grid, and mouseMoveEvent then starts no selection.
    m_dragAnchor = positionAt(event->position());
    m_model.clearSelection();
}

void LaunchTrimmedTerminalView::mouseMoveEvent(QMouseEvent *event)
{
    updateLinkHover(event->position(), event->modifiers() == Qt::ControlModifier);
    if (reportsMouse(event->modifiers())) {
        // The terminal reports motion only in the modes that asked for it.
        if (const auto at = positionAt(event->position()))
            m_model.emulator().sendMouseMove(int(at->row - m_model.firstVisibleRow()), at->column, terminalModifiers(event->modifiers()));
        return;
    }
    if (!m_dragAnchor || !(event->buttons() & Qt::LeftButton)) return;
    if (auto at = positionAt(event->position())) {
        TerminalPosition end = *at;
        ++end.column;
        // The end is exclusive, hence the added column. After a press on column 5, an end of 6
        // means the pointer is still on that cell, and a slight jitter selects nothing; moving on
        // to column 7 selects 5 up to 8.
        if (!(end == TerminalPosition{m_dragAnchor->row, m_dragAnchor->column + 1})) m_model.setSelection(*m_dragAnchor, end);
    }
}

void LaunchTrimmedTerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_reportingPress && reportsMouse(event->modifiers())) {
        // Stays set while another button is down, so that button's release is reported too.
        if (!event->buttons()) m_reportingPress = false;
        const auto at = positionAt(event->position());
        const int button = reportedButton(event->button());
        if (button) {
            // A release outside the grid is reported on its nearest cell.
            const int row = at ? int(at->row - m_model.firstVisibleRow())
                               : std::clamp(int((event->position().y() - m_topInset) / m_cellHeight), 0, m_model.rows() - 1);
            const int column = at ? at->column : std::clamp(int(event->position().x() / m_cellWidth), 0, m_model.columns() - 1);
            m_model.emulator().sendMouseButton(row, column, button, false, terminalModifiers(event->modifiers()));
        }
        return;
    }
    // Also reached when Shift was pressed or reporting stopped between press and release; the flag
    // must not carry over to a later one.
    m_reportingPress = false;
    m_dragAnchor.reset();
    // Selected text goes to the primary selection at once; the ordinary clipboard changes only
    // through copySelection.
    if (auto text = m_model.selectedText()) QApplication::clipboard()->setText(QString::fromStdString(*text), QClipboard::Selection);
    if (event->button() != Qt::LeftButton) return;
    // Taking the position out lets one press serve one release.
    const std::optional<QPointF> pressedAt = std::exchange(m_pressedAt, std::nullopt);
    if (!pressedAt || !m_pressedWhileFocused || event->modifiers() != Qt::NoModifier) return;
    const QPointF p = event->position();
    const double width = m_cellWidth <= 1 ? 1 : m_cellWidth, height = m_cellHeight <= 1 ? 1 : m_cellHeight;
    // A plain click ends inside the view and less than one cell from its press on both axes: with
    // cells 8 wide, a drift of 7 pixels still counts and 8 does not.
    if (!rect().contains(p.toPoint()) || std::fabs(p.x() - pressedAt->x()) >= width || std::fabs(p.y() - pressedAt->y()) >= height) return;
    if (onPlainClick) onPlainClick(p);
}

void LaunchTrimmedTerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is no plain click; it selects the word.
    m_pressedAt.reset();
    if (reportsMouse(event->modifiers())) {
        // The second press of a double click is a press like any other.
        mousePressEvent(event);
        return;
    }
    // Qt sends a double click in place of the second press, so the drag anchor cleared by the
    // first release stays empty and small moves leave the word selected. The release that follows
    // copies it to the primary selection.
    if (auto at = positionAt(event->position()))
        if (const auto word = TerminalPointer::wordAt(m_model.emulator(), *at)) m_model.setSelection(word->first, word->second);
}

void LaunchTrimmedTerminalView::keyReleaseEvent(QKeyEvent *event)
{
    // With the pointer at rest no move event would report that Ctrl is up, so the hover is cleared
    // here.
    if (event->key() == Qt::Key_Control) clearLinkHover();
    QWidget::keyReleaseEvent(event);
}

void LaunchTrimmedTerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (event->reason() == Qt::MouseFocusReason) {
        // Only the press being delivered right now reads it (see
        // mousePressEvent); a click in the margin around the grid gives
        // the keyboard too and must not count for a later press.
        m_focusTakenByPress = true;
        // Runs when control is back in the event loop, after the press now being delivered. With
        // this as its context, the timer is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [this] { m_focusTakenByPress = false; });
    }
    // The copy keeps the callable alive while it runs, even if it replaces onFocusIn.
    if (const auto taken = onFocusIn) taken();
}

void LaunchTrimmedTerminalView::focusOutEvent(QFocusEvent *event)
{
    // Once the focus has moved, the release of Ctrl goes to another widget and could no longer
    // clear the hover.
    clearLinkHover();
    QWidget::focusOutEvent(event);
}

// Decides whether a mouse event belongs to the program. A view scrolled back shows rows outside
// the program's screen, so positions there would mean nothing to it and the mouse stays with the
// view.
bool LaunchTrimmedTerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    // Shift keeps the terminal's own selection, as terminals do.
    return m_model.emulator().mouseReporting() && !(modifiers & Qt::ShiftModifier) && m_model.scrollOffset() == 0;
}

void LaunchTrimmedTerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click a program asked to see is its own.
    if (event->reason() == QContextMenuEvent::Mouse && reportsMouse(event->modifiers())) return;
    if (contextMenu) {
        if (QMenu *menu = contextMenu()) {
            // exec returns once the menu has closed, and the menu is then deleted, so contextMenu
            // has to hand over a new one each time. A null result shows nothing.
            menu->exec(event->globalPos());
            menu->deleteLater();
        }
    }
}

void LaunchTrimmedTerminalView::copySelection()
{
    // Without a selection the clipboard keeps what it held.
    if (auto text = m_model.selectedText()) QApplication::clipboard()->setText(QString::fromStdString(*text));
}

void LaunchTrimmedTerminalView::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) m_model.emulator().sendPaste(text.toStdString());
}

void LaunchTrimmedTerminalView::dragEnterEvent(QDragEnterEvent *event)
{
    // One local file among the dragged URLs is enough to accept; without that, Qt delivers no drop
    // here.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void LaunchTrimmedTerminalView::dropEvent(QDropEvent *event)
{
    std::vector<std::string> paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // The drag may mix local files with other URLs. Those others are left out, and a drop with no
    // local file is refused.
    if (paths.empty()) {
        event->ignore();
        return;
    }
    m_model.send(droppedPathsText(paths));
    // The paths are typed at the prompt and the keys follow them: the
    // terminal's pane becomes the active one, as a press in it makes it.
    if (const auto activate = onActivate) activate();
    // A mouse reason would make focusInEvent set m_focusTakenByPress, though no press is being
    // delivered.
    setFocus(Qt::OtherFocusReason);
    event->acceptProposedAction();
}

} // namespace tamb
