#pragma once

#include <QtWidgets/QTextEdit>

namespace tamb {

// One commit hash as a line of selectable monospaced text. Under the
// pointer its short part turns full strength and underlined; a double-
// click there selects exactly the short hash, so either form can be
// copied. Losing the keyboard clears the selection.
class HashTextView final : public QTextEdit {
public:
    explicit HashTextView(QWidget *parent = nullptr);

    // The whole hash and how many leading characters are its short form
    // (clamped to the hash; below 0 counts as 0).
    void setHash(const QString &full, int shortLength);
    int shortLength() const { return m_shortLength; }
    bool hovering() const { return m_hovering; }
    // How many times the text's styling was applied (unchanged inputs
    // restyle nothing).
    int restyles() const { return m_restyles; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle(bool force = false);

    int m_shortLength = 0;
    bool m_hovering = false;
    struct Styled {
        QString text;
        bool hovering = false;
        int shortLength = 0;
        bool operator==(const Styled &) const = default;
    };
    std::optional<Styled> m_styled;
    int m_restyles = 0;
};

} // namespace tamb
