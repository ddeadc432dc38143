#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace tamb {

// The filter box in the foot of a sidebar list: the icon (filled with the
// accent while a filter is set), the text with its "Filter" placeholder and
// a clear button while it holds text. The background and the placeholder
// show only while the field is engaged (hovered, focused or holding text).
// Escape clears the text, or with nothing to clear runs `onEscape`. A click
// anywhere on the field focuses it. Main thread only.
class SidebarFilterField final : public QWidget {
public:
    enum class Foot { Card, Window };

    SidebarFilterField(Foot foot, QString help, QWidget *parent = nullptr);
    ~SidebarFilterField() override;

    QString text() const;
    void setText(const QString &text);
    // Told when the user types or clears.
    std::function<void(const QString &)> onTextChanged;
    std::function<void()> onEscape;
    // Each change to a new positive value asks for the keyboard.
    void setFocusRequest(int request);
    bool engaged() const;
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *clearButton() const { return m_clear; }

    struct Metrics {
        double minimumHeight;
        double radii[4]; // top-left, top-right, bottom-right, bottom-left
        double leading, trailing, vertical;
    };
    static Metrics metrics(Foot foot);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();

    Foot m_foot;
    QLineEdit *m_edit;
    QToolButton *m_clear;
    bool m_hovering = false;
    int m_focusRequest = 0;
};

} // namespace tamb
