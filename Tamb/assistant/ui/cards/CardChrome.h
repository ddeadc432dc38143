#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <functional>

class QHBoxLayout;

namespace tamb {

// The size card body text is set at: the "editorFontSize" setting (12 when
// unset) + 2.
double cardTextSize(double bodySize);

// The card surface: the editor canvas colour under a flat tint, 50 % white
// in a light scheme, 5 % of the text colour in a dark one.
QColor cardSurfaceColor(bool dark);
// The primary (text) colour of the scheme at an opacity.
QColor cardPrimary(bool dark, double opacity);
// The accent mixed 12 % toward the primary colour, at 0.92: the tint of the
// prompt cards' glyphs.
QColor cardGlyphTint(bool dark);

// The window counts as key: the window is the active one.
bool cardWindowIsKey(const QWidget *widget);

// The mark of a card control that has the keyboard: a ring 2 points wide
// in the accent, just inside `rect`, its corners of `radius`.
void paintCardFocusRing(QPainter &painter, const QRectF &rect, double radius, bool dark);

// Keys of a card control that Tab reaches: Return and Enter press it as
// Space does, ahead of the Return its card answers with. For a button's
// `event`; true when it took the event.
bool cardButtonKey(QAbstractButton &button, QEvent *event);
// The same keys for a button of the platform's (a push button): Return and
// Enter press it while it has the keyboard.
void takeReturnWhileFocused(QAbstractButton &button);

// A 20 × 20 corner button with a 12-point symbol and a 14 % hover wash.
// Tab reaches it; it shows the focus ring while it has the keyboard and
// acts on Space and Return.
class CardIconButton final : public QAbstractButton {
public:
    CardIconButton(QString symbol, const QString &help, std::function<void()> action, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    bool hovering() const { return m_hovering; }
    // Gives the button the card surface of its own (a button lying on the
    // plan card's band).
    void setOnBand(bool onBand, bool dark);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    bool hitButton(const QPoint &position) const override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_hovering = false;
    bool m_onBand = false;
    bool m_dark = false;
};

// The fold button, and the dismiss button ("xmark") when there is a
// dismiss action, spaced 2 apart and shifted out by 9 − margin.
class CardChromeButtons final : public QWidget {
public:
    CardChromeButtons(const QString &fold, const QString &foldHelp, std::function<void()> onFold, const QString &dismissHelp,
                      std::function<void()> onDismiss, bool onBand, double margin, bool dark, QWidget *parent = nullptr);
    CardIconButton *foldButton() const { return m_fold; }
    CardIconButton *dismissButton() const { return m_dismiss; }
    // margin − 9: how far the pair moves in (positive) or out (negative).
    int trailingShift() const { return m_trailingShift; }

private:
    int m_trailingShift = 0;
    CardIconButton *m_fold;
    CardIconButton *m_dismiss = nullptr;
};

// A card's primary action ("Allow", "Revise", the question's "Next"): a
// push button filled with the accent, its title in white, so the one action
// Return runs stands out from the plain buttons beside it.
class CardProminentButton final : public QPushButton {
public:
    CardProminentButton(const QString &title, bool dark, QWidget *parent = nullptr);
    // The fill as drawn now: the accent, darker while pressed, faded while
    // disabled.
    QColor fillColor() const;
    static constexpr double cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};

// Holds one control on a card surface of its own, clipped to a rounded
// rectangle of radius 6: a control lying over the plan card's bands.
class CardSurfaceBacking final : public QWidget {
public:
    CardSurfaceBacking(QWidget *control, bool dark, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};

// A transparent overlay: while its window is key every click passes
// through; while it is not, it takes the mouse-downs so that a first click
// into an inactive window only activates the window.
class InactiveClickShield final : public QWidget {
public:
    explicit InactiveClickShield(QWidget *parent);
    // Presses taken while the window was not key.
    int takenPresses() const { return m_taken; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void follow();
    void forward(QMouseEvent *event);
    int m_taken = 0;
    QPointer<QWidget> m_forwardTarget;
};

// The frame every card sits in: its chrome (surface, outline and shadow
// while the window is key) around `content`, the band's padding (10 or 11 at
// the sides, 6 on top, 2 below), the arrow cursor over the whole card, and
// the click shield over it. A card is what this frame holds. While the
// keyboard is on the card itself (the frame or its content, not one of its
// controls: a card that answers keys takes a click on its empty parts
// there), a focus ring runs round the chrome. Neither is a Tab stop.
class CardFrame : public QWidget {
public:
    struct Chrome {
        double cornerRadius = 10;
        bool stroked = true;
        int innerPadding = 9; // between the chrome's edge and the content
        // How far the content reaches past the padding at the leading edge
        // (the question card's answers); the content keeps the rest of its
        // items clear of it itself.
        int leadingOutset = 0;
    };
    CardFrame(bool narrow, bool dark, QWidget *parent = nullptr);
    void setChrome(Chrome chrome);
    const Chrome &chrome() const { return m_chrome; }
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    InactiveClickShield *shield() const { return m_shield; }
    // The keyboard is on the card itself: its ring shows.
    bool holdsKeyboard() const;
    // Puts the keyboard on the card itself, not on one of its controls:
    // keys typed there reach only the card's own chords, and Tab goes on
    // to its first control.
    void holdKeyboard();
    bool dark() const { return m_dark; }
    // The chrome's rectangle in the frame's coordinates.
    QRectF chromeRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    // From the card itself, Tab goes to its first control and Shift+Tab to
    // the stop before that; from a control, as anywhere.
    bool focusNextPrevChild(bool next) override;

private:
    QMargins outer() const;
    // The card's first control in the window's Tab order; none without one.
    QWidget *firstTabStop() const;
    QWidget *m_content = nullptr;
    InactiveClickShield *m_shield;
    QWidget *m_focusRing;
    Chrome m_chrome;
    bool m_narrow;
    bool m_dark;
};

// Paints a card chrome (surface, and when stroked the outline; outline and
// shadow only while `key`) into `rect`.
void paintCardChrome(QPainter &painter, const QRectF &rect, double radius, bool stroked, bool dark, bool key);

} // namespace tamb
