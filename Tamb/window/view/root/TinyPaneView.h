#pragma once

#include "window/root/TinyPaneLabel.h"

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>

namespace tamb {

class EditorPane;

// What a collapsed pane's placeholder says about its pane: the active tab's
// title and glyph, and the number of tabs.
struct TinyPaneContent {
    std::string title;
    std::string symbol = "rectangle.dashed";
    int tabCount = 0;
    friend bool operator==(const TinyPaneContent &, const TinyPaneContent &) = default;

    static TinyPaneContent of(const EditorPane &pane);
};

// The placeholder over a collapsed pane: the editor canvas with a small
// label that fits the strip (wrapped lines, one line, or a row on its side
// reading from bottom to top). A hidden label keeps its layout.
class TinyPaneView final : public QWidget {
public:
    explicit TinyPaneView(QWidget *parent = nullptr);

    // The label font: the system font at 11 points, medium weight.
    static const QFont &labelFont();

    void setContent(TinyPaneContent content);
    void setLabelInset(double inset);
    void setLabelHidden(bool hidden);
    void setDarkOverride(std::optional<bool> dark);
    const TinyPaneContent &content() const { return m_content; }
    bool labelHidden() const { return m_labelHidden; }
    double labelInset() const { return m_labelInset; }
    // The label as laid out for the current size.
    TinyPaneLabel label() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TinyPaneContent m_content;
    double m_labelInset = 0;
    bool m_labelHidden = false;
    std::optional<bool> m_darkOverride;
};

} // namespace tamb
