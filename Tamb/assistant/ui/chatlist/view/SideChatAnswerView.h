#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace tamb {

class RichTextLayout;
struct CommitHoverSource;

// One side-chat answer as the transcript renders agent markdown: headings,
// lists, code and tables in the prose style, at `size` with the prose line
// spacing. The text is drawn, never run: a link opens only when clicked,
// and only a web or mail address or a file reaches `onLink`. Its text is
// selectable as the transcript's prose is: a drag selects, a double click
// takes a word, and the copy key or the menu's Copy copies the selection.
class SideChatAnswerView final : public QWidget {
public:
    SideChatAnswerView(const std::string &markdown, double size, bool dark, QWidget *parent = nullptr);
    ~SideChatAnswerView() override;

    std::function<void(const std::string &link)> onLink;
    // The menu a right click on a link shows (the caller owns it); asked
    // only for links that may be followed.
    std::function<QMenu *(const std::string &link)> linkMenu;
    // The menu for a point: the link's under it, or none.
    QMenu *menuAt(QPointF point) const;
    // Where commit hashes are looked up and how their card opens one; none
    // (no workspace folder) shows no commit cards.
    std::function<std::optional<CommitHoverSource>()> commitHover;
    // The commit hash drawn under a point, with its box; none elsewhere.
    std::optional<std::pair<std::string, QRectF>> commitAt(QPointF point) const;

    // The rendered text as it reads (markup gone).
    QString plainText() const;
    // The selected part of that text; empty for none.
    QString selectedText() const;
    // Puts the selection on the clipboard; nothing without one.
    void copySelection() const;
    // The link under a point of the view, if any.
    std::optional<std::string> linkAt(QPointF point) const;
    // Whether a link target may be followed from an answer.
    static bool opensLink(const std::string &link);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::unique_ptr<RichTextLayout> m_layout;
    // The bullets, quote bars and code plates under the text, found once
    // for the width they were laid out at.
    std::shared_ptr<const struct TextDecorations> m_decorations;
    int m_decorationsWidth = -1;
    std::optional<std::string> m_pressedLink;
    // The selection runs from the anchor to the caret (either way round),
    // in UTF-16 units of the rendered text.
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_selecting = false;
    QPointF m_pressPoint;
    bool m_commitHovered = false;
};

} // namespace tamb
