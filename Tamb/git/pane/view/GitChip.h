#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace tamb {

// A rounded, full-width chip: a leading glyph, a one-line label truncated
// in the middle, and a dismiss button. The commit box shows one while the
// next commit amends; the repository window shows its scope in one.
class GitChip final : public QWidget {
public:
    struct Fields {
        std::string symbol;
        std::string text;
        std::optional<std::string> help; // the label's tooltip; its text when none
        std::string dismissHelp;
        std::function<void()> onDismiss;
    };

    explicit GitChip(QWidget *parent = nullptr);
    void configure(Fields fields);
    const Fields &fields() const { return m_fields; }
    QLabel *label() const { return m_label; }
    QToolButton *dismissButton() const { return m_dismiss; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    Fields m_fields;
    QLabel *m_label;
    QToolButton *m_dismiss;
};

} // namespace tamb
