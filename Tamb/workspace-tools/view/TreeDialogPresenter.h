#pragma once

#include <QtCore/QPointer>

#include <memory>

#include "foundation/Observable.h"
#include "workspace-tools/view/NameEntrySheet.h"

class QWidget;

namespace tamb {

class TreeDialogWorkspace;

// Shows the name sheet over the window while the window model holds a
// tree dialog request, and ends it in the file operation of its case:
// a new file or folder in the request's folder, or a move of the item to
// the typed path. Closing the sheet, by either button or Escape, clears the
// request; a request with another identity takes over the open sheet, and
// clearing the request closes it. Main thread only.
class TreeDialogPresenter final {
public:
    TreeDialogPresenter(std::shared_ptr<TreeDialogWorkspace> model, QWidget *window);
    ~TreeDialogPresenter();
    TreeDialogPresenter(const TreeDialogPresenter &) = delete;
    TreeDialogPresenter &operator=(const TreeDialogPresenter &) = delete;

    // The sheet on screen, if any.
    NameEntrySheet *sheet() const { return m_sheet; }
    // Follows the model's request now (done on every change of it).
    void sync();

private:
    void present();
    void close();

    std::weak_ptr<TreeDialogWorkspace> m_model;
    QPointer<QWidget> m_window;
    QPointer<NameEntrySheet> m_sheet;
    Connection m_changed;
};

} // namespace tamb
