#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "repository/RepositoryState.h"

namespace tamb {

class ColumnResizeHandle;
class DefaultsStore;

// The repository browser's columns, laid out by the rung their width
// picks: wide, the navigator, the list and the detail side by side with a
// resize handle on each boundary; medium, the scope bar over the list
// beside the detail, one handle between them; narrow, the scope bar, the
// list and a rule stacked over the detail. The widths a drag picks are
// stored in the defaults; a double-click on a handle restores the default.
class RepositoryColumnsView final : public QWidget {
public:
    RepositoryColumnsView(RepositoryState &state, QWidget *navigator, QWidget *scopeBar, QWidget *list, QWidget *detail,
                          QWidget *parent = nullptr);

    // The store of the chosen widths (the application's when null).
    DefaultsStore *defaults = nullptr;

    double storedNavigatorWidth() const;
    double storedListFraction() const;
    // The handles on the navigator's and on the list's trailing boundary
    // (the first is hidden unless wide).
    ColumnResizeHandle *navigatorHandle() const { return m_navigatorHandle; }
    ColumnResizeHandle *listHandle() const { return m_listHandle; }
    QWidget *narrowSeparator() const { return m_separator; }

    // Places the columns for the current size and rung.
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    DefaultsStore &store() const;

    RepositoryState &m_state;
    QWidget *m_navigator;
    QWidget *m_scopeBar;
    QWidget *m_list;
    QWidget *m_detail;
    QWidget *m_separator;
    ColumnResizeHandle *m_navigatorHandle;
    ColumnResizeHandle *m_listHandle;
    // The widths in effect when the handles were last placed: a drag
    // reports its distance from there.
    double m_navigatorWidth = 0;
    double m_listWidth = 0;
};

} // namespace tamb
