#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

namespace tamb {

class DefaultsStore;
class SyntaxThemeObserver;

// The frame around the sidebar's card: everything of its column outside
// the card's rounded rectangle, filled with the editor background, over
// the column's own ground (the desktop's window colour) that the card's
// tint lies on. It lies behind the card, fills the whole column, and
// draws no frame without a colour or a card. Takes no mouse. Main thread
// only.
class SidebarFrameView final : public QWidget {
public:
    explicit SidebarFrameView(QWidget *parent = nullptr);

    const std::optional<QColor> &fillColor() const { return m_fillColor; }
    void setFillColor(std::optional<QColor> colour);
    // The card's rectangle in this view's parent's coordinates; empty: no
    // card yet.
    const QRectF &cardFrame() const { return m_cardFrame; }
    void setCardFrame(const QRectF &frame);
    double cardRadius() const { return m_cardRadius; }
    void setCardRadius(double radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_fillColor;
    QRectF m_cardFrame;
    double m_cardRadius = 0;
};

// The sidebar's card: the background of the sidebar's column, the editor
// background at 40 % over the column's ground, its corners rounded into a
// frame of the editor background (SidebarFrameView, placed in the column
// behind the card). Its colours follow the syntax theme, the accent and
// light or dark at once. The column's contents lie over it. Main thread
// only.
class SidebarCanvasView final : public QWidget {
public:
    static constexpr double cardRadius = 17;
    static constexpr double tintOpacity = 0.4;
    // In full screen the card keeps this strip of frame above it.
    static constexpr double fullScreenTopStrip = 8;

    // Made in the column it is the background of (`column`); `defaults`
    // is the settings store whose theme keys it follows (the
    // application's when null).
    explicit SidebarCanvasView(QWidget *column, DefaultsStore *defaults = nullptr);
    ~SidebarCanvasView() override;

    // Reads the theme again and colours the card and the frame.
    void applyColors();
    // Fills the column: the card over its whole height, or 8 below its top
    // in full screen; the frame follows it. The column calls it as it
    // resizes.
    void layoutCard();
    SidebarFrameView *frameView() const { return m_frameView; }
    // The card's tint, none for a theme without a background.
    const std::optional<QColor> &tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SidebarFrameView *m_frameView;
    std::unique_ptr<SyntaxThemeObserver> m_themeObserver;
    std::optional<QColor> m_tint;
    QPointer<QWidget> m_watchedWindow;
    bool m_applying = false;
};

} // namespace tamb
