#pragma once

#include "foundation/Observable.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class EditorWorkspace;
class EditorPane;
class EditorWarningPill;
struct Diagnostic;

// The pills in a pane's bottom-trailing corner: the window's warning pill
// on the active pane; the problems pill and the language-server status
// pill on the pane of the active document. The row lies over the whole
// pane but takes only the clicks that land on a pill, so the editor beneath
// keeps every other click.
//
// The problems and status pills belong to other subsystems: the window
// hands in their makers, and the row tells the status pill which file the
// pane shows, and the problems pill the results of the document the
// window's Problems list refers to, whenever they change. Main thread only.
class PaneCornerPills final : public QWidget {
public:
    struct Makers {
        // Each makes its pill as a child of `parent`; none leaves it out.
        std::function<QWidget *(QWidget *parent)> problemsPill;
        std::function<QWidget *(QWidget *parent)> statusPill;
        // The file the pane shows (none without one), told to the status pill.
        std::function<void(QWidget *statusPill, const std::optional<std::string> &fileURL)> showFile;
        // The results of the document the pane shows (none without one),
        // told to the problems pill.
        std::function<void(QWidget *problemsPill, const std::vector<Diagnostic> &results)> showResults;
    };

    PaneCornerPills(std::shared_ptr<EditorWorkspace> model, std::shared_ptr<EditorPane> pane, Makers makers,
                    QWidget *parent = nullptr);
    ~PaneCornerPills() override;

    // `bottomInset`: extra distance from the pane's bottom edge.
    void update(double bottomInset, bool showsLSP, bool showsWarning);
    bool showsLSP() const { return m_showsLSP; }
    bool showsWarning() const { return m_showsWarning; }

    // The distance of the row from the pane's trailing and bottom edges
    // (the bottom inset comes on top): half of half the pill height plus 13.
    static double padding();
    // The space before the status pill when it shows.
    static constexpr int statusPillLeading = 6;

    const std::shared_ptr<EditorPane> &pane() const { return m_pane; }
    EditorWarningPill *warningPill() const { return m_warning; }
    QWidget *problemsPill() const { return m_problems; }
    QWidget *statusPill() const { return m_status; }
    // Where the pills shown now lie, in the row's coordinates.
    QRect rowRect() const { return m_row; }
    // Shown only while a pill shows: a row asked to show with none shows
    // with its first pill.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncWarning();
    void syncFile();
    void watchActiveTab();
    void syncResults();
    void placePills();

    std::shared_ptr<EditorWorkspace> m_model;
    std::shared_ptr<EditorPane> m_pane;
    Makers m_makers;
    double m_bottomInset = 0;
    bool m_showsLSP = false;
    bool m_showsWarning = false;
    EditorWarningPill *m_warning = nullptr;
    QWidget *m_problems = nullptr;
    QWidget *m_status = nullptr;
    QRect m_row;
    bool m_wanted = false;
    Connection m_modelChanged, m_documentChanged, m_activeTabChanged, m_tabChanged;
};

} // namespace tamb
