#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ui/chatview/ChatMenus.h"

class QLabel;
class QMessageBox;
class QPainter;
class QPushButton;

namespace tamb {

class AnchoredMenu;
class SpinningSymbol;

// Whether a widget draws in the dark appearance.
bool accountsAreDark(const QWidget *widget);
// `font` at a pixel size and weight.
QFont accountsFont(QFont font, int pixelSize, QFont::Weight weight = QFont::Normal);

// The marks of the accounts settings: the text colour at 54 %, 62 % and
// 72 % of the appearance `dark` names.
QColor accountsInk(bool dark, double opacity);

// A button that opens a menu of account items under itself on the first
// contact of a press (or on Space, Return or Down), and tracks the pointer
// for its hover wash. Main thread.
class AccountMenuControl : public QAbstractButton {
public:
    ~AccountMenuControl() override;
    // The menu while it is open; null otherwise.
    QMenu *openMenu() const;

protected:
    AccountMenuControl(std::function<std::vector<AccountMenuItem>()> items, QWidget *parent);
    bool isHovered() const { return m_hovered; }
    // Paints the 10 % wash of a control the pointer is over, whose menu is
    // open or that has the keyboard; answers whether it draws dark.
    bool paintWash(QPainter &painter) const;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<std::vector<AccountMenuItem>()> m_items;
    std::unique_ptr<AnchoredMenu> m_menu;
    bool m_hovered = false;
};

// A compact pop-up button: its title and a small chevron; a press opens
// the menu built at that moment, under the button. Main thread.
class AccountMenuButton final : public AccountMenuControl {
public:
    AccountMenuButton(QString accessibleLabel, QString title, std::function<std::vector<AccountMenuItem>()> items, QWidget *parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The width the title and chevron take at this title (the row's probe).
    static int naturalWidth(const QString &title, const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The round three-dot button at the end of an account row; a press opens
// its actions menu. Main thread.
class AccountActionsButton final : public AccountMenuControl {
public:
    AccountActionsButton(std::vector<AccountMenuItem> items, QWidget *parent);
    QSize sizeHint() const override { return {22, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    const std::vector<AccountMenuItem> &items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<AccountMenuItem> m_items;
};

// The header's circular-arrow button: it turns while `working`, and a
// press then does nothing. Its arrow is in the idle ink, in the label
// colour while the pointer is over it. Main thread.
class AccountsRefreshButton final : public QAbstractButton {
public:
    AccountsRefreshButton(QString help, std::function<void()> refresh, QWidget *parent);
    void setWorking(bool working);
    bool isWorking() const { return m_working; }
    bool isHovered() const { return m_hovered; }
    SpinningSymbol *symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {24, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    SpinningSymbol *m_symbol = nullptr;
    bool m_working = false;
    bool m_hovered = false;
};

// After a removal or an addition, once the pending redraw of `view` has
// run, the keyboard goes to the actions button of the row ("account:<id>")
// now at `index` among `ids()`, else of the last row, else to the header's
// refresh button.
void focusRowActions(QWidget *view, std::function<std::vector<std::string>()> ids, size_t index);

// The title line of an accounts step: a spinner while busy, then the title.
QWidget *accountStepTitle(bool busy, const QString &title, QWidget *parent);
// A caption under a step's title: 11-point secondary text over the width.
QLabel *settingsCaption(const QString &text, QWidget *parent);

// The alert that confirms an account's removal, window-modal over `over`'s
// window: `title` over `message` (both plain text), then "Remove" and
// "Cancel" (the default button, and Escape's). It is open when returned and
// deletes itself once closed. "Remove" runs `remove`; closing it any other
// way runs `cancel`.
QMessageBox *accountRemovalAlert(const QString &title, const QString &message, QWidget *over, std::function<void()> remove,
                                 std::function<void()> cancel);

// The removal alert a section asks for, kept across its redraws: shown
// while a removal is asked, for the account asked, named
// "removeConfirm:<id>"; taken down unanswered when the request goes or
// names another account.
class AccountRemovalPrompt final {
public:
    struct Request {
        std::string accountID;
        QString title, message;
        std::function<void()> remove, cancel;
    };
    void show(std::optional<Request> request, QWidget *over);

private:
    QPointer<QMessageBox> m_alert;
    std::string m_accountID;
};

// A step that asks for a new account's name: title, optional caption, the
// field, an optional Cancel and the confirm button (disabled on a blank
// name unless empty names are allowed). Return in the field confirms. The
// field takes focus once the step is in its window. Main thread.
class AccountNameStep final : public QWidget {
public:
    struct Inputs {
        std::string title;
        std::optional<std::string> caption;
        std::string prompt;
        std::string confirm;
        bool allowsEmpty = false;
        std::function<void()> cancel;
        std::function<void(const std::string &name)> save;
    };
    AccountNameStep(Inputs inputs, QWidget *parent);
    // The title, caption, prompt and actions of `inputs`, shown by the same
    // step: what is typed in its field stays, and so does the keyboard.
    void setInputs(Inputs inputs);
    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void confirmName();
    void updateConfirm();
    Inputs m_inputs;
    QLabel *m_title = nullptr;
    QLabel *m_caption = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
};

// The field that takes an account's name's place while it is renamed. It
// ends once: Return and a click elsewhere commit the trimmed text, Escape
// cancels. Main thread.
class AccountNameField final : public QLineEdit {
public:
    AccountNameField(const std::string &initial, const std::string &prompt, std::function<void(const std::string &)> commit,
                     std::function<void()> cancel, QWidget *parent);
    bool isDone() const { return m_done; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void finish(bool commit);
    std::function<void(const std::string &)> m_commit;
    std::function<void()> m_cancel;
    bool m_done = false;
};

// A command account's name and command, edited in its row. Tab moves
// between the two and never leaves them; Return commits when both are
// filled; Escape cancels; focus leaving both commits when both are filled
// and cancels otherwise. Ends once. Main thread.
class AccountCommandFields final : public QWidget {
public:
    AccountCommandFields(const std::string &name, const std::string &command,
                         std::function<void(const std::string &name, const std::string &command)> commit, std::function<void()> cancel,
                         QWidget *parent);
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *commandField() const { return m_command; }
    bool canSave() const;
    bool isDone() const { return m_done; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void submit();
    void escape();
    void focusMayHaveLeft();
    QLineEdit *m_name = nullptr;
    QLineEdit *m_command = nullptr;
    std::function<void(const std::string &, const std::string &)> m_commit;
    std::function<void()> m_cancel;
    bool m_done = false;
};

// Trimmed of leading and trailing white space and newlines.
std::string trimmedName(const QString &text);

} // namespace tamb
