/*
 * Builds the find bar's two rows of controls and keeps them in step with a shared FindState.
 * Typing and clicks go into the state or its engine; the state's changed signal then leads to
 * render(), which derives symbols, visibility, enabling and field texts from it afresh. Writing a
 * field from render() would fire its own edit signal, so a flag in Private mutes that echo. The
 * host hands in a width through setAvailableWidth, and the compaction level computed from it
 * decides which controls show. Field heights travel the other way: a field that grows makes the
 * bar resize itself.
 */
#include "editor/find/view/FindBar.h"

#include "editor/find/FindBarLayout.h"
#include "foundation/ChangedField.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "foundation/view/AppFont.h"
#include "foundation/view/PasteGuard.h"
#include "look/glyphs/FileGlyphs.h"
#include "look/glass/TambGlass.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

constexpr int maximumFieldLines = 6;

// The primary label colour at 70 %: icons, and the labels of options that
// are off.
QColor barIconColor(const QWidget &widget)
{
    // Taken from the widget's palette at each paint, so the icons follow a change of appearance
    // without being told.
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(0.7f);
    return colour;
}

// The caption size, in the pixels the rest of the window's text is set in:
// in the font's own points a count stood taller than the query it counts.
QFont captionFont() { return appFontInPixels(10, QFont::Normal); }

// A borderless button showing a named symbol, centred in a hit-target
// square that takes the clicks. It never takes the keyboard, so Tab moves
// between the two fields only.
class FindIconButton final : public QAbstractButton {
public:
    FindIconButton(const char *symbol, const QString &help, QWidget *parent) : QAbstractButton(parent), m_symbol(symbol)
    {
        setToolTip(help);
        setFixedSize(int(FindBarLayout::hitTarget), int(FindBarLayout::hitTarget));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    void setSymbol(const char *symbol)
    {
        // render() sets the symbol on each change of the state, so an equal one must not cost a
        // repaint.
        if (!storeIfChanged(m_symbol, symbol)) return;
        update();
    }
    const std::string &symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor colour = barIconColor(*this);
        // Scales the alpha already set: 0.7 × 0.4 gives 0.28 for a disabled icon.
        if (!isEnabled()) colour.setAlphaF(colour.alphaF() * 0.4f);
        FileGlyphs::paintSymbol(painter, m_symbol, QRectF(rect()).adjusted(3, 3, -3, -3), colour);
    }

private:
    std::string m_symbol;
};

// An option's switch: a short label ("Aa", ".*", or the options menu's
// symbol) in a 22 × 18 box, white on the accent colour while on.
class FindOptionButton final : public QAbstractButton {
public:
    // A button has either a label or a symbol. A null symbol becomes an empty string, since a
    // std::string must not be built from a null pointer.
    FindOptionButton(const QString &label, const char *symbol, const QString &help, QWidget *parent)
        : QAbstractButton(parent), m_label(label), m_symbol(symbol ? symbol : "")
    {
        setToolTip(help);
        setFixedSize(int(FindBarLayout::hitTarget), int(FindBarLayout::hitTarget));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    void setOn(bool on)
    {
        if (!storeIfChanged(m_on, on)) return;
        update();
    }
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The offset is half the box, 11 of 22 and 9 of 18, which centres it in the larger square
        // that takes the clicks.
        const QRectF box(QRectF(rect()).center() - QPointF(11, 9), QSizeF(22, 18));
        QColor ink = barIconColor(*this);
        if (m_on) {
            QPainterPath shape;
            shape.addRoundedRect(box, 4, 4);
            painter.fillPath(shape, palette().color(QPalette::Highlight));
            ink = Qt::white;
        }
        // A symbol takes the place of the label, and is drawn in the same ink, so it too turns
        // white while on.
        if (!m_symbol.empty()) {
            FileGlyphs::paintSymbol(painter, m_symbol, box, ink);
            return;
        }
        painter.setFont(appFontInPixels(11, QFont::Medium));
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
    std::string m_symbol;
    bool m_on = false;
};

// A symbol that only decorates (the magnifier, the replace row's icon).
class FindSymbolLabel final : public QWidget {
public:
    FindSymbolLabel(const char *symbol, double scale, QWidget *parent) : QWidget(parent), m_symbol(symbol), m_scale(scale)
    {
        setFixedSize(16, int(FindBarLayout::hitTarget));
        // The icon takes no clicks; they go to the widget beneath it, as if the icon were not
        // there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // A scale of 0.9 gives a square of 14.4 within the 16 wide widget, centred so that both
        // icons keep the same column width.
        const double side = 16 * m_scale;
        const QRectF box(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        FileGlyphs::paintSymbol(painter, m_symbol, box, barIconColor(*this));
    }

private:
    std::string m_symbol;
    double m_scale;
};

// One of the bar's two text fields: borderless, one to six lines high
// (then it scrolls), Return and Shift-Return as the bar wants them.
class FindTextField final : public QPlainTextEdit {
public:
    FindTextField(const QString &placeholder, QWidget *parent) : QPlainTextEdit(parent)
    {
        setPlaceholderText(placeholder);
        setFrameShape(QFrame::NoFrame);
        // Without this, Tab would type a tab character into the field instead of moving to the
        // other one.
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Past six lines the field scrolls with its caret; a scroll bar
        // would only crowd a one-line field.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMinimumWidth(int(FindBarLayout::minimumFieldWidth));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // heightFor() adds this margin twice, so the field's height follows from whatever is set
        // here.
        document()->setDocumentMargin(2);
        viewport()->setAutoFillBackground(false);
        QPalette colours = palette();
        // The text area would otherwise paint its base colour over the glass the bar draws behind
        // it.
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
        // Sets the one-line height at the start. No callback is installed yet, so this first fit
        // does not reach the bar.
        fitHeight();
    }

    // Set by the bar after construction. Each is checked before it is called, so a field works
    // with any of them left empty.
    std::function<void()> onReturn;
    std::function<void()> onEscape;
    std::function<void()> onHeightChanged;

    // Counts lines as wrapped, not paragraphs: one paragraph wrapped over three lines and a short
    // one after it make 4. A block not laid out yet reports none and counts as 1. The total stays
    // within 1 and 6, so nine lines still give 6.
    int visibleLines() const
    {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        return std::clamp(lines, 1, maximumFieldLines);
    }

    QSize sizeHint() const override { return {int(FindBarLayout::minimumFieldWidth) * 4, heightFor(visibleLines())}; }
    QSize minimumSizeHint() const override { return {int(FindBarLayout::minimumFieldWidth), heightFor(1)}; }

protected:
    // A plain Return is consumed even when no callback is set, so it never adds a line. Escape is
    // taken here only without modifiers; with one it goes on to the base class.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Only Shift is looked at; held down, the key repeats.
            if (event->modifiers() & Qt::ShiftModifier) insertPlainText(QStringLiteral("\n"));
            else if (onReturn) onReturn();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            if (onEscape) onEscape();
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    // A new width can wrap the text differently, so the height is worked out again, after the base
    // class has taken in the new size. The resize this may cause ends in fitHeight(), which stops
    // once the height is right.
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }
    // Paste and drop both arrive here, so one check covers the two; data the check turns down
    // leaves the field as it was.
    void insertFromMimeData(const QMimeData *source) override
    {
        if (holdsPastableData(source)) QPlainTextEdit::insertFromMimeData(source);
    }

private:
    int heightFor(int lines) const
    {
        // With a line spacing of 16 and the margin of 2, two lines need 32 + 4 = 36. Rounded up,
        // so that a fraction does not cut off the last line.
        return int(std::ceil(lines * fontMetrics().lineSpacing() + 2 * document()->documentMargin()));
    }
    void fitHeight()
    {
        const int height = heightFor(visibleLines());
        // The maximum is compared too: a field may happen to have the right height before it was
        // ever fixed, and a layout could then still stretch it.
        if (height == this->height() && maximumHeight() == height) return;
        // Comes before the callback, because the bar reads the new height as soon as it is told.
        setFixedHeight(height);
        if (onHeightChanged) onHeightChanged();
    }
};

// Writes a field from the state. The flag passed in must be the one the textChanged handlers look
// at, since setPlainText emits that signal before it returns.
void setText(FindTextField &field, const std::string &text, bool &updating)
{
    const QString wanted = QString::fromStdString(text);
    // While the user types, the state already holds the same text, and writing it back would throw
    // the caret to the end and drop the undo history.
    if (field.toPlainText() == wanted) return;
    updating = true;
    field.setPlainText(wanted);
    field.moveCursor(QTextCursor::End);
    updating = false;
}

} // namespace

// Keeps FindTextField, which lives in this file's unnamed namespace, out of the class's own
// declaration. The fields belong to their Qt parents; these pointers just refer to them.
struct FindBar::Private {
    FindTextField *query = nullptr;
    FindTextField *replacement = nullptr;
    bool updatingFields = false;
};

FindBar::FindBar(std::shared_ptr<FindState> find, QWidget *parent)
    : QWidget(parent), m_find(std::move(find)), d(std::make_unique<Private>()), m_self(std::make_shared<FindBar *>(this))
{
    setObjectName(QStringLiteral("findBar"));
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    m_mask = new AppearanceMask(this, GlassShape::roundedRectangle(FindBarLayout::cornerRadius));
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::roundedRectangle(FindBarLayout::cornerRadius), "findBar", false);
    // Takes the number as it stands, so a request made before this bar existed does not count as a
    // new one.
    m_seenFocusRequest = m_find->focusRequest();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(int(FindBarLayout::horizontalPadding), int(FindBarLayout::verticalPadding),
                               int(FindBarLayout::horizontalPadding), int(FindBarLayout::verticalPadding));
    column->setSpacing(int(FindBarLayout::rowGap));
    // Keeps the layout from forcing its own minimum on the bar, whose width is decided by
    // sizeHint() from the available width.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    auto *queryRow = new QWidget(this);
    auto *queryLayout = new QHBoxLayout(queryRow);
    queryLayout->setContentsMargins(0, 0, 0, 0);
    queryLayout->setSpacing(int(FindBarLayout::rowSpacing));
    auto *toggle = new FindIconButton("chevron.right", QStringLiteral("Toggle Replace"), queryRow);
    m_replaceToggle = toggle;
    m_magnifier = new FindSymbolLabel("magnifyingglass", 0.9, queryRow);
    d->query = new FindTextField(QStringLiteral("Find"), queryRow);
    m_caseButton = new FindOptionButton(QStringLiteral("Aa"), nullptr, QStringLiteral("Match Case"), queryRow);
    m_regexButton = new FindOptionButton(QStringLiteral(".*"), nullptr, QStringLiteral("Regular Expression"), queryRow);
    m_optionsButton = new FindOptionButton(QString(), "textformat", QStringLiteral("Search Options"), queryRow);
    m_count = new QLabel(queryRow);
    m_count->setFont(captionFont());
    // Needs the label to exist, so it comes after m_count is made.
    tintCount();
    m_previous = new FindIconButton("chevron.up", QStringLiteral("Previous (Ctrl+Shift+G)"), queryRow);
    m_next = new FindIconButton("chevron.down", QStringLiteral("Next (Ctrl+G)"), queryRow);
    m_close = new FindIconButton("xmark", QStringLiteral("Close (Escape)"), queryRow);
    // The query has the only stretch in its row, so it takes up the width that hidden or shorter
    // controls leave free.
    for (QWidget *item : std::initializer_list<QWidget *>{m_replaceToggle, m_magnifier, d->query, m_caseButton, m_regexButton,
                                                          m_optionsButton, m_count, m_previous, m_next, m_close})
        queryLayout->addWidget(item, item == d->query ? 1 : 0, Qt::AlignVCenter);
    column->addWidget(queryRow);

    m_replaceRow = new QWidget(this);
    auto *replaceLayout = new QHBoxLayout(m_replaceRow);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->setSpacing(int(FindBarLayout::rowSpacing));
    auto *indent = new QWidget(m_replaceRow);
    // As wide as the replace toggle above it, so that the icon and field of this row start in line
    // with those of the query row.
    indent->setFixedSize(int(FindBarLayout::hitTarget), 1);
    m_replaceIcon = new FindSymbolLabel("arrow.2.squarepath", 0.8, m_replaceRow);
    d->replacement = new FindTextField(QStringLiteral("Replacement"), m_replaceRow);
    // Replace and All are each built twice, as text and as an icon. render() shows one pair, by
    // compaction level.
    m_replaceText = new QPushButton(QStringLiteral("Replace"), m_replaceRow);
    m_replaceAllText = new QPushButton(QStringLiteral("All"), m_replaceRow);
    for (QPushButton *button : {m_replaceText, m_replaceAllText}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
    }
    m_replaceIconButton = new FindIconButton("arrow.right", QStringLiteral("Replace"), m_replaceRow);
    m_replaceAllIconButton = new FindIconButton("arrow.right.to.line", QStringLiteral("Replace All"), m_replaceRow);
    for (QWidget *item : std::initializer_list<QWidget *>{indent, m_replaceIcon, d->replacement, m_replaceText, m_replaceAllText,
                                                          m_replaceIconButton, m_replaceAllIconButton})
        replaceLayout->addWidget(item, item == d->replacement ? 1 : 0, Qt::AlignVCenter);
    column->addWidget(m_replaceRow);

    // --- What the controls do ---
    FindState &state = *m_find;
    // Skips the texts that render() itself puts into the field, which came from the state in the
    // first place.
    connect(d->query, &QPlainTextEdit::textChanged, this, [this] {
        if (!d->updatingFields) m_find->setQuery(d->query->toPlainText().toStdString());
    });
    connect(d->replacement, &QPlainTextEdit::textChanged, this, [this] {
        if (!d->updatingFields) m_find->setReplacement(d->replacement->toPlainText().toStdString());
    });
    // Return steps to the next match in the query, but replaces in the replacement field. Both go
    // through the state, as Escape does.
    d->query->onReturn = [&state] { state.step(1); };
    d->replacement->onReturn = [&state] { state.replace(); };
    d->query->onEscape = [&state] { state.close(); };
    // The bar follows its fields' height at once; its host keeps the top
    // edge where it is.
    const auto followHeight = [this] {
        // The rows come first: the column's size hint is built from theirs, and a cached one would
        // leave the bar at its old height. adjustSize() then asks sizeHint() for the new size.
        for (QWidget *row : {d->query->parentWidget(), d->replacement->parentWidget()})
            if (row->layout()) {
                row->layout()->invalidate();
                row->updateGeometry();
            }
        layout()->invalidate();
        adjustSize();
    };
    d->query->onHeightChanged = followHeight;
    d->replacement->onHeightChanged = followHeight;
    d->replacement->onEscape = [&state] { state.close(); };
    connect(m_replaceToggle, &QAbstractButton::clicked, this, [&state] { state.setShowReplace(!state.showReplace()); });
    connect(m_caseButton, &QAbstractButton::clicked, this, [&state] { state.setCaseSensitive(!state.caseSensitive()); });
    connect(m_regexButton, &QAbstractButton::clicked, this, [&state] { state.setRegex(!state.regex()); });
    connect(m_optionsButton, &QAbstractButton::clicked, this, [this] { showOptionsMenu(); });
    connect(m_previous, &QAbstractButton::clicked, this, [&state] { state.step(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [&state] { state.step(1); });
    connect(m_close, &QAbstractButton::clicked, this, [&state] { state.close(); });
    // The state may have no engine, in which case the click does nothing.
    const auto replaceOne = [&state] {
        if (FindEngine *engine = state.engine()) engine->replace();
    };
    const auto replaceEvery = [&state] {
        if (FindEngine *engine = state.engine()) engine->replaceAll();
    };
    connect(m_replaceText, &QAbstractButton::clicked, this, replaceOne);
    connect(m_replaceIconButton, &QAbstractButton::clicked, this, replaceOne);
    connect(m_replaceAllText, &QAbstractButton::clicked, this, replaceEvery);
    connect(m_replaceAllIconButton, &QAbstractButton::clicked, this, replaceEvery);

    // A request for focus shows as a changed number, not as a signal of its own. The number is
    // stored before acting on it, so one request is answered once. A hidden bar does not act here,
    // because showEvent() asks for the focus anyway.
    m_changed = m_find->changed.connect([this] {
        if (m_find->focusRequest() != m_seenFocusRequest) {
            m_seenFocusRequest = m_find->focusRequest();
            if (m_seenFocusRequest > 0 && isVisible()) requestQueryFocus();
        }
        render();
    });
    render();
}

// Empties the shared pointer that the delayed focus call looks through, so that it finds null
// instead of a destroyed bar.
FindBar::~FindBar() { *m_self = nullptr; }

QPlainTextEdit *FindBar::queryField() const { return d->query; }
QPlainTextEdit *FindBar::replacementField() const { return d->replacement; }
// Gives the form shown at the level of the last render(); the split at 1 must match the one there,
// or the caller gets a hidden button.
QAbstractButton *FindBar::replaceButton() const { return m_compaction <= 1 ? m_replaceText : m_replaceIconButton; }
QAbstractButton *FindBar::replaceAllButton() const { return m_compaction <= 1 ? m_replaceAllText : m_replaceAllIconButton; }
QString FindBar::countText() const { return QString::fromStdString(FindBarLayout::countText(*m_find)); }

void FindBar::setAvailableWidth(double available)
{
    // A width equal to the last one changes no level, so it causes no render.
    if (storeIfChanged(m_available, available)) render();
}

QSize FindBar::sizeHint() const
{
    // The bar is as wide as the host allows, up to its maximum; the height alone comes from the
    // rows.
    const int width = int(std::min(FindBarLayout::maximumWidth, m_available));
    return {width, layout() ? layout()->sizeHint().height() : 0};
}

// Level 0 shows everything. Level 1 folds the two option buttons into the menu button; level 2
// drops the count and turns the replace buttons into icons; level 3 also drops the magnifier,
// Previous and the replace icon. Next and Close stay at each level.
void FindBar::render()
{
    const FindState &find = *m_find;
    const QString count = countText();
    // Measured in the label's own font and rounded up, so the level is chosen for the space the
    // count really needs. An empty count passes 0.
    const double countWidth = count.isEmpty() ? 0 : std::ceil(QFontMetricsF(m_count->font()).horizontalAdvance(count));
    const int level = FindBarLayout::compaction(m_available, countWidth, find.allowsReplace());
    // Kept for the button accessors and the options menu, which must agree with what is on screen.
    m_compaction = level;
    const bool hasMatches = find.matchCount() > 0;

    m_replaceToggle->setVisible(find.allowsReplace());
    static_cast<FindIconButton *>(m_replaceToggle)->setSymbol(find.showReplace() ? "chevron.down" : "chevron.right");
    m_magnifier->setVisible(level <= 2);
    m_caseButton->setVisible(level == 0);
    m_regexButton->setVisible(level == 0);
    m_optionsButton->setVisible(level >= 1);
    static_cast<FindOptionButton *>(m_caseButton)->setOn(find.caseSensitive());
    static_cast<FindOptionButton *>(m_regexButton)->setOn(find.regex());
    // One button stands for both options, so it lights up if either is on.
    static_cast<FindOptionButton *>(m_optionsButton)->setOn(find.caseSensitive() || find.regex());
    m_count->setText(count);
    m_count->setVisible(level <= 1 && !count.isEmpty());
    m_previous->setVisible(level <= 2);
    m_previous->setEnabled(hasMatches);
    m_next->setEnabled(hasMatches);

    m_replaceRow->setVisible(find.showReplace());
    m_replaceIcon->setVisible(level <= 2);
    m_replaceText->setVisible(level <= 1);
    m_replaceAllText->setVisible(level <= 1);
    m_replaceIconButton->setVisible(level >= 2);
    m_replaceAllIconButton->setVisible(level >= 2);
    // The casts give the list a single element type; a mix of button pointer types would not
    // compile.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_replaceText), static_cast<QAbstractButton *>(m_replaceAllText),
                                    m_replaceIconButton, m_replaceAllIconButton})
        button->setEnabled(hasMatches);

    // The field with the user's typing normally holds this text already and is left alone; a query
    // taken from the selection is written here.
    setText(*d->query, find.query(), d->updatingFields);
    setText(*d->replacement, find.replacement(), d->updatingFields);
    // Last, because shown rows and field heights both enter the height it asks for.
    adjustSize();
}

// The titles that showOptionsMenu() puts in its menu, in the same order. A change to one needs the
// same change in the other.
std::vector<std::string> FindBar::optionsMenuTitles() const
{
    std::vector<std::string> titles;
    const QString count = countText();
    if (m_compaction >= 2 && !count.isEmpty()) titles.push_back(count.toStdString());
    titles.push_back("Match Case");
    titles.push_back("Regular Expression");
    return titles;
}

void FindBar::showOptionsMenu()
{
    auto *menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString count = countText();
    // From level 2 the bar has no room for the count, so it heads the menu, as an entry that
    // cannot be chosen.
    if (m_compaction >= 2 && !count.isEmpty()) menu->addAction(count)->setEnabled(false);
    QAction *matchCase = menu->addAction(QStringLiteral("Match Case"));
    matchCase->setCheckable(true);
    matchCase->setChecked(m_find->caseSensitive());
    QAction *regex = menu->addAction(QStringLiteral("Regular Expression"));
    regex->setCheckable(true);
    regex->setChecked(m_find->regex());
    // The menu holds the state weakly: a choice made after the state is gone does nothing. The
    // check marks are set before the connections below, so setting them does not write back.
    std::weak_ptr<FindState> weak = m_find;
    connect(matchCase, &QAction::toggled, menu, [weak](bool on) {
        if (auto find = weak.lock()) find->setCaseSensitive(on);
    });
    connect(regex, &QAction::toggled, menu, [weak](bool on) {
        if (auto find = weak.lock()) find->setRegex(on);
    });
    menu->popup(m_optionsButton->mapToGlobal(QPoint(0, m_optionsButton->height())));
}

void FindBar::requestQueryFocus()
{
    // One turn later, never inside the update that noticed the request.
    std::weak_ptr<FindBar *> weak = m_self;
    // The timer is tied to the bar and dropped with it. Visibility is tested again when it fires,
    // since the bar may have been hidden in the meantime.
    QTimer::singleShot(0, this, [weak] {
        auto bar = weak.lock();
        if (!bar || !*bar || !(*bar)->isVisible()) return;
        QPlainTextEdit *field = (*bar)->d->query;
        field->setFocus(Qt::OtherFocusReason);
        // The old query is selected, so typing replaces it at once.
        field->selectAll();
    });
}

void FindBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Covers the requests that were noticed while the bar was hidden, and a bar shown without any
    // request.
    requestQueryFocus();
}

// The count in the secondary tone of the bar's text, taken again when the
// appearance flips: a tone kept from the other scheme all but vanishes.
void FindBar::tintCount()
{
    QPalette secondary = m_count->palette();
    // Read from the bar, not from the label: the label's own colour was set here before and no
    // longer follows the scheme.
    QColor secondaryText = palette().color(QPalette::WindowText);
    secondaryText.setAlphaF(0.55f);
    secondary.setColor(QPalette::WindowText, secondaryText);
    m_count->setPalette(secondary);
}

void FindBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // tintCount() changes the label's palette, not the bar's, so it does not bring on another
    // change here.
    if (event->type() == QEvent::PaletteChange) tintCount();
}

void FindBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The mask goes first, so the glass is painted on top of it.
    m_mask->paint(painter);
    m_glass->paint(painter);
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    // Catches Escape when the focused child did not take it. Modifiers are not looked at, unlike
    // in the fields, so Shift-Escape closes the bar here.
    if (event->key() == Qt::Key_Escape) {
        m_find->close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A click on the glass between controls stays with the bar: it must not
// move the caret of the text beneath.
void FindBar::mousePressEvent(QMouseEvent *event) { event->accept(); }

} // namespace tamb
