#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

class QFrame;
class QLabel;

namespace tamb {

class PillFade;

class TambGlass;

// The warning pill in the active pane's corner: the warning's short label
// with a warning mark; a click opens the detail (headline, explanation and
// "Dismiss"). The window model owns the warning and its ten-second dismiss;
// this view only shows it and reports the detail opening and closing. It
// fades in when a warning comes and out (with its last text) when it goes.
class EditorWarningPill : public QWidget {
public:
    struct Content {
        std::string id;
        std::string message;    // the tooltip
        std::string shortLabel; // what the pill shows
        std::string label;      // the detail's headline
        std::optional<std::string> detail;
        friend bool operator==(const Content &, const Content &) = default;
    };

    explicit EditorWarningPill(QWidget *parent = nullptr);
    ~EditorWarningPill() override;

    // None hides the pill (and its detail) after its fade.
    void setContent(std::optional<Content> content);
    // Whether the pill is shown or fading in (false while it fades out).
    bool shown() const;
    static constexpr int fadeMilliseconds = 180;
    const std::optional<Content> &content() const { return m_content; }
    bool isDetailShown() const;
    // Called with true when the detail opens and false when it closes
    // (Dismiss, Return, or a click outside it).
    std::function<void(bool shown)> detailShownChanged;

    // The pill's height: the 12-point semibold system font's line plus 10.
    static int pillHeight();
    QSize sizeHint() const override;

    QLabel *labelForTesting() const { return m_text; }
    // The detail, made when it first opened (null before).
    QFrame *detailForTesting() const { return m_detail; }
    void toggleDetail();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeDetail();
    // The detail's headline and explanation, from the content.
    void fillDetail();
    void closeDetail();
    void fadeTo(bool shown);
    std::optional<Content> m_content;
    TambGlass *m_glass = nullptr;
    QLabel *m_mark = nullptr;
    QLabel *m_text = nullptr;
    QFrame *m_detail = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_explanation = nullptr;
    PillFade *m_fade = nullptr;
};

} // namespace tamb
