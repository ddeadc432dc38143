#pragma once

#include "foundation/view/ItemListLayout.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QAbstractButton;
class QBoxLayout;
class QPushButton;
class QTextLayout;
class QMouseEvent;

namespace tamb {

class CardChromeButtons;

// Lays out exactly two widgets, a body and an action: on one line when the
// body's single-line width, `spacing` and the action's ideal width fit in
// the width given; else the body on top and the action under it at the
// trailing edge, `rowSpacing` apart. Any other number of items takes no
// room and is not placed.
class CardInlineActionLayout final : public ItemListLayout {
public:
    CardInlineActionLayout(double bodyLineWidth, double spacing, double rowSpacing, QWidget *parent = nullptr);
    double bodyLineWidth() const { return m_bodyLineWidth; }
    // Whether the last placement put both on one line.
    bool sharesLine() const { return m_sharesLine; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    double m_bodyLineWidth;
    double m_spacing;
    double m_rowSpacing;
    bool m_sharesLine = false;
};

// Its content at its natural height up to `maxHeight`; beyond that it
// scrolls. Content shorter than the cap neither scrolls nor leaves room.
class CappedScroll final : public QScrollArea {
public:
    CappedScroll(QWidget *content, double maxHeight, QWidget *parent = nullptr);
    void setMaxHeight(double maxHeight);
    double maxHeight() const { return m_maxHeight; }
    // The content's height at the width the scroll has (or `width`).
    int contentHeightAt(int width) const;
    bool scrolls() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitContent();
    double m_maxHeight;
};

// A wrapping card title whose first line leaves room for a lead: the card's
// glyph with a gap of at least 5 points and, when given, a view such as the
// step pill. Wrapped lines start at the leading edge, under the lead. A
// click on the title runs `onClick`, when set.
class CardTitleView final : public QWidget {
public:
    CardTitleView(QString glyph, QColor glyphTint, double glyphSizeDelta, QWidget *parent = nullptr);
    void setText(const QString &text);
    // Title runs: text, and whether it is emphasised (semibold, label colour;
    // else medium, secondary colour). A plain setText is one emphasised run.
    struct Run {
        QString text;
        bool emphasised = true;
    };
    void setRuns(std::vector<Run> runs);
    QString text() const;
    void setTextSize(double size);
    void setLineLimit(int lines); // 0: none
    void setLead(QWidget *lead);  // set after the glyph, trailing padding 7
    void setDark(bool dark);
    // The weight of emphasised runs (semibold unless set); the lead sits on
    // the first line of that font.
    void setEmphasisWeight(QFont::Weight weight);
    std::function<void()> onClick;
    // The x where the title text starts on its first line.
    double firstLineIndent() const;
    double glyphGap() const;
    // The lines shown at the title's width.
    int lineCount() const;
    // Centres the text in a title taller than its lines (a row's full
    // height, which stays the title's to click).
    void setCentredInHeight(bool centred);
    // Where the text's first line starts.
    double textTop() const;
    // The text of the last line shown at the title's width: cut with an
    // ellipsis when the line limit leaves text over.
    QString lastLineShown() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont runFont(bool emphasised) const;
    double layoutText(double width, QTextLayout *layout, int *lines) const;
    // The last line with an ellipsis when text is left over; null when all
    // of it shows.
    QString cutLastLine(const QTextLayout &layout, bool *emphasised) const;
    QString m_glyph;
    QColor m_glyphTint;
    double m_glyphSizeDelta;
    std::vector<Run> m_runs;
    double m_size = 14;
    int m_lineLimit = 0;
    QWidget *m_lead = nullptr;
    bool m_dark = false;
    QFont::Weight m_emphasisWeight = QFont::DemiBold;
    bool m_centred = false;
};

// The step indicator "2/3" with a capsule behind it; a click steps +1, its
// menu jumps to a step. Without a step action it is only a label.
class CardStepPill final : public QWidget {
public:
    CardStepPill(int index, int count, std::vector<QString> titles, std::function<void(int)> step, QWidget *parent = nullptr);
    // The titles asked for only when the menu of steps opens: a batch of
    // thousands is not copied at every change of it.
    void setTitles(std::function<std::vector<QString>()> titles) { m_titles = std::move(titles); }
    // Another place in a batch of another size.
    void setPlace(int index, int count);
    QString text() const;
    QSize sizeHint() const override;
    // Lays the pill at a point between whole pixels: the widget stands on
    // the pixel grid, a pixel larger, and draws the pill `offset` into it.
    void placeAt(QPointF topLeft);
    // Where the pill is drawn, in its own coordinates.
    QRectF pillBox() const;
    // Pops the menu of steps up at a point (a secondary click, the menu
    // key) while the event loop goes on; none without a step action.
    QMenu *openMenu(const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont pillFont() const;
    QPointF m_offset;
    int m_index;
    int m_count;
    std::function<std::vector<QString>()> m_titles;
    std::function<void(int)> m_step;
    bool m_hovering = false;
    QPointer<QMenu> m_menu;
};

// A card's text field: plain text that grows from `minLines` lines to six
// as it wraps, then scrolls. Return submits (through `submit`);
// Shift+Return or Alt+Return breaks the line.
class CardTextField final : public QPlainTextEdit {
public:
    explicit CardTextField(int minLines, QWidget *parent = nullptr);
    std::function<void()> submit;
    // The lines shown: the wrapped lines of the text, between `minLines`
    // and six.
    int shownLines() const;
    static constexpr int maxLines = 6;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void fitHeight();
    int m_minLines;
};

// Adds a spacer of at least `minimum` to a row that pushes what follows to
// the trailing end. A spacer between stacked views keeps the row's spacing
// on both sides; a Qt spacer item takes one side's spacing into itself, so
// the spacer here is that much longer.
void addCardSpacer(QBoxLayout *row, int minimum);

// How far below a title's top buttons of `buttonsHeight` start so that
// their centre sits on the middle of the first line, midway between the
// ascender and descender lines of the semibold title font of `textSize`;
// negative when the buttons reach above the title's top.
int cardLineButtonsOffset(double textSize, int buttonsHeight);

// Lays `title` (stretching) and `buttons` side by side in `row`, each at the
// top of its own column: the buttons `offset` below the title's top, or the
// title as far below the buttons' top when `offset` is negative.
void addTitleAndButtons(QHBoxLayout *row, QWidget *title, QWidget *buttons, int offset);

// A card's message: selectable wrapping text at the card text size, in the
// label or secondary colour, at most `maxLines` lines when given.
QLabel *cardMessageLabel(const QString &text, double textSize, bool secondary, int maxLines, bool dark, QWidget *parent = nullptr);

// Marks the links in every card message under `root` that is not marked
// yet: web and mail addresses, and the file paths `resolvePath` accepts.
// A click on one hands its target to `openLink`, which decides where it
// may go.
void markCardMessageLinks(QWidget *root, const std::function<bool(const std::string &path)> &resolvePath,
                          const std::function<void(const std::string &link)> &openLink);

// How far a notice header's 20-point dismiss button sits below the top of
// the title's first line (negative: the title moves down by as much).
int plainHeaderButtonOffset(double textSize);

// The header of the notice cards: glyph, a title of a label and a detail
// (one of them emphasised), and the dismiss button.
class PlainCardHeader final : public QWidget {
public:
    enum class Emphasis { Label, Detail };
    PlainCardHeader(const QString &glyph, double glyphSizeDelta, const QColor &glyphTint, const QString &label,
                    const QString &joiner, const QString &detail, Emphasis emphasis, int lineLimit,
                    const QString &dismissHelp, std::function<void()> dismiss, double textSize, bool dark,
                    QWidget *parent = nullptr);
    CardTitleView *title() const { return m_title; }
    QAbstractButton *dismissButton() const;

private:
    CardTitleView *m_title;
    class CardChromeButtons *m_buttons = nullptr;
    class CardIconButton *m_dismiss = nullptr;
};

// The update row of the agent-update cards: the update button, which keeps
// its place while "Updating…" (beside a spinner) or the done label (beside
// a green check) shows over it. A done label that appears fades in.
class CardUpdateRow final : public QWidget {
public:
    CardUpdateRow(const QString &title, const QString &help, bool updating, const std::optional<QString> &done,
                  std::function<void()> update, double textSize, QWidget *parent = nullptr);
    QPushButton *button() const { return m_button; }
    // The status text: "Updating…", the done label, or empty.
    QLabel *status() const { return m_status; }
    // The symbol beside the status: "checkmark.circle.fill" once done, a
    // spinner while updating.
    QWidget *statusSymbol() const { return m_symbol; }
    // Fades the status in over 0.18 seconds, easing in and out: the done
    // label arriving in place of "Updating…".
    void fadeInStatus();

private:
    QPushButton *m_button;
    QWidget *m_label;
    QWidget *m_symbol;
    QLabel *m_status;
};

// The one-line bar that stands in for a folded card: its label, then the
// "chevron.up" button ("Expand") and, with a dismiss action, the dismiss
// button. A click anywhere on the bar expands the card.
class MinimizedCardBar final : public QWidget {
public:
    MinimizedCardBar(QWidget *label, std::function<void()> dismiss, std::function<void()> expand, bool dark,
                     QWidget *parent = nullptr);
    CardChromeButtons *buttons() const { return m_buttons; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_expand;
    CardChromeButtons *m_buttons;
};

// The note on a card restored from an earlier session: the
// "clock.arrow.circlepath" symbol one point smaller than its text, then the
// text, wrapping, in the secondary colour.
class RestoredCardNote final : public QWidget {
public:
    RestoredCardNote(double size, bool dark, QWidget *parent = nullptr);
    QLabel *text() const { return m_text; }
    // The symbol's size in points: the text's less one.
    double symbolSize() const { return m_size - 1; }

private:
    double m_size;
    QLabel *m_text;
};

} // namespace tamb
