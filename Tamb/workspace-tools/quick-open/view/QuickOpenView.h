#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

#include "foundation/Observable.h"

class QLineEdit;
class QToolButton;
class QLabel;
class QTimer;

namespace tamb {

class QuickOpenState;
class QuickOpenList;

// The card of quick open: a query field on top and, when there are rows,
// the list of matching files or, in command mode (a query starting with
// ">"), of commands. It writes the query, moves the selection with Up and
// Down, and reports Return or a click (`onOpen`) and Escape (`onClose`);
// what opening does belongs to the window's model. In command mode the
// field shows only the text after the ">". Main thread only.
class QuickOpenView final : public QWidget {
public:
    static constexpr int rowHeight = 30;
    static constexpr int listSpacer = 12;
    static constexpr int maxListHeight = 390;

    QuickOpenView(QuickOpenState &state, std::function<void()> onOpen, std::function<void()> onClose, int width,
                  QWidget *parent = nullptr);
    ~QuickOpenView() override;

    QLineEdit *field() const { return m_field; }
    QuickOpenList *list() const { return m_list; }
    QToolButton *clearButton() const { return m_clear; }

    // The field's font size for a text in a field of `width`: 18 when it
    // fits, else shrunk to fit, never below 12.
    static double fittedFontSize(const QString &text, double width);
    // The list's new offset for a selection change (old to new) with n
    // rows, offset o and viewport height h; none when it stays.
    static std::optional<double> scrollTarget(int oldIndex, int newIndex, int n, double offset, double viewport);

    QSize sizeHint() const override;

private:
    void sync();
    void syncField();
    void focusField();
    QString fieldText() const;
    void writeField(const QString &text);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    QuickOpenState &m_state;
    std::function<void()> m_onOpen;
    std::function<void()> m_onClose;
    int m_width;
    QLineEdit *m_field = nullptr;
    QLabel *m_mode = nullptr;
    QLabel *m_chevron = nullptr;
    QToolButton *m_clear = nullptr;
    QWidget *m_separator = nullptr;
    QuickOpenList *m_list = nullptr;
    bool m_writing = false;
    int m_lastFocusRequest = 0;
    int m_lastSelected = 0;
    Connection m_changed;
};

} // namespace tamb
