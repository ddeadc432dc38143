#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace tamb {

class Clock;

// An outline row with an inline name field, for a new branch or tag or a
// branch's new name. The owner fills it in, supplies commit and cancel,
// and decides whether a name is valid (calling flashFieldError when it is
// not); the cell never validates, trims or stores a name. Main thread only.
class GitBranchNamingCell final : public QWidget {
public:
    static constexpr int rowHeight = 24;

    GitBranchNamingCell(const QString &placeholder, QWidget *parent = nullptr);
    ~GitBranchNamingCell() override;

    QLineEdit *field() const { return m_field; }
    QLabel *hint() const { return m_hint; }

    // Return: called with the field's text as it stands, even empty.
    std::function<void(const std::string &)> commit;
    // Escape, or editing ending any other way (focus leaving the field).
    std::function<void()> cancel;
    int depth = 0;
    std::optional<std::string> symbol;
    bool current = false;
    double indent = 14;

    // Tints the field red for 0.6 s to show a rejected name; editing goes
    // on.
    void flashFieldError();
    bool isFlashing() const;
    // The clock of the flash (the system's when null).
    void setClock(Clock *clock) { m_clock = clock; }

    QSize sizeHint() const override { return {200, rowHeight}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutChildren();
    // Calls cancel at most once at a time: an owner that ends the editing
    // from inside cancel gets no second call.
    void deliverCancel();

    QLineEdit *m_field;
    QLabel *m_hint;
    QString m_hintText;
    QString m_shownHint;
    bool m_ending = false;
    int m_flashes = 0;
    Clock *m_clock = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
