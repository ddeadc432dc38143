#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <string>

#include "assistant/accounts/AccountDefaultDrag.h"

namespace tamb {

// The "Default" pill after the default account's name. Given an account,
// it lifts: a press moved more than 3 points drags that account's marked
// text away (a move, the only operation offered), showing the pill itself.
// Without one it is the faded stand-in a row shows while it is offered the
// default. Main thread.
class DefaultPill : public QWidget {
public:
    explicit DefaultPill(QWidget *parent = nullptr);

    // The account whose pill this is; empty: the pill does not drag.
    void setAccountID(std::string id) { m_accountID = std::move(id); }
    const std::string &accountID() const { return m_accountID; }
    bool pressPending() const { return m_pressed.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The picture that follows the pointer: the pill at the window's scale
    // (2 without a window); an empty picture of its size when it cannot be
    // drawn.
    QPixmap dragImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void paintPill(QPainter &painter) const;

    std::string m_accountID;
    std::optional<QPointF> m_pressed;
};

// An account row that takes the default pill dropped on it, and shows the
// faded pill while a drag it may take is over it.
class AccountDropRow : public QWidget {
public:
    explicit AccountDropRow(QWidget *parent = nullptr);
    // Set on every redraw of the row. `targeted` is the row's own: it shows
    // or hides `offered`, and only where the row may take the default.
    void setDelegate(AccountDefaultDropDelegate delegate, QWidget *offered);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    AccountDefaultDropDelegate m_delegate;
    bool m_inside = false;
};

} // namespace tamb
