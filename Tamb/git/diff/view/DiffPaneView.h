#pragma once

#include "foundation/Observable.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace tamb {

class AppModel;
class DiffBodyView;
class DiffGutterView;
class EditorPane;
class EditorTab;
struct DiffDocument;

// One diff tab on screen: its rows as editable text with a gutter, or a
// one-line message (loading, binary, whitespace only, no changes, a failed
// load with Retry), and the pill in the bottom-trailing corner with the
// whitespace toggle, the staging side, the counts and the base.
class DiffPaneView final : public QWidget {
public:
    struct Settings {
        bool dark = false;
        double fontSize = 13;
        std::string fontFamily;
        double topInset = 0;
        double bottomInset = 0;
        friend bool operator==(const Settings &, const Settings &) = default;
    };

    DiffPaneView(std::shared_ptr<AppModel> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab,
                 Settings settings, QWidget *parent = nullptr);
    ~DiffPaneView() override;

    void setSettings(Settings settings);
    const std::shared_ptr<EditorTab> &tab() const { return m_tab; }

    DiffBodyView *body() const { return m_body; }
    DiffGutterView *gutter() const { return m_gutter; }
    QLabel *message() const { return m_message; }
    QPushButton *messageButton() const { return m_button; }
    QWidget *pill() const { return m_pill; }
    QToolButton *whitespaceToggle() const { return m_whitespace; }
    QToolButton *sideToggle() const { return m_side; }
    QLabel *countsLabel() const { return m_counts; }
    QLabel *baseLabel() const { return m_base; }
    QLabel *staleLabel() const { return m_stale; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void showDocument(const std::shared_ptr<const DiffDocument> &document);
    void installHooks();
    void layoutChildren();
    void applyPalette();
    bool showBufferChange(const std::string &before);

    std::shared_ptr<AppModel> m_model;
    std::weak_ptr<EditorPane> m_pane;
    std::shared_ptr<EditorTab> m_tab;
    Settings m_settings;
    DiffBodyView *m_body;
    DiffGutterView *m_gutter;
    QLabel *m_message;
    QPushButton *m_button;
    QWidget *m_pill;
    QToolButton *m_whitespace;
    QToolButton *m_side;
    QLabel *m_counts;
    QLabel *m_base;
    QLabel *m_stale;
    std::shared_ptr<const DiffDocument> m_shown;
    Connection m_tabChanged;
    Connection m_appActive;
};

} // namespace tamb
