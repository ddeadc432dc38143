/*
 * Keeps one name sheet in step with the request held by the window's model. A change of the
 * request runs sync(), which opens a sheet, hands the request to the open one, or takes it down
 * when the request or the model is gone. Confirming runs the matching file operation, and the
 * sheet's closing then clears the request in the model.
 */
#include "workspace-tools/view/TreeDialogPresenter.h"

#include "workspace-tools/view/NameEntrySheet.h"
#include "workspace-tools/view/TreeDialogWorkspace.h"

namespace tamb {

TreeDialogPresenter::TreeDialogPresenter(std::shared_ptr<TreeDialogWorkspace> model, QWidget *window)
    : m_model(model), m_window(window)
{
    m_changed = model->watchDialog([this] { sync(); });
    sync();
}

TreeDialogPresenter::~TreeDialogPresenter()
{
    m_changed = Connection();
    close();
}

void TreeDialogPresenter::sync()
{
    auto model = m_model.lock();
    if (!model || !model->dialog()) {
        close();
        return;
    }
    if (m_sheet) m_sheet->setDialog(*model->dialog());
    else present();
}

void TreeDialogPresenter::present()
{
    auto model = m_model.lock();
    if (!model || !model->dialog()) return;
    std::weak_ptr<TreeDialogWorkspace> weak = model;
    // The operation of the sheet's current request, which may have been
    // replaced since the sheet opened; each operation reports its own
    // failures in the window's warning.
    auto *sheet = new NameEntrySheet(*model->dialog(), {}, m_window);
    QPointer<NameEntrySheet> guard(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setCommit([weak, guard](const std::string &name) {
        auto model = weak.lock();
        if (!model || !guard) return;
        const TreeDialog &request = guard->dialog();
        switch (request.kind) {
        case TreeDialog::Kind::NewFile: model->createFile(name, request.url); break;
        case TreeDialog::Kind::NewFolder: model->createFolder(name, request.url); break;
        case TreeDialog::Kind::Move: model->moveItemToPath(request.url, name); break;
        }
    });
    QObject::connect(sheet, &QDialog::finished, sheet, [this, weak, guard] {
        // m_sheet is emptied before the request, so the sync() that setDialog sets off finds no
        // sheet to close.
        if (m_sheet == guard) m_sheet = nullptr;
        if (auto model = weak.lock()) model->setDialog(std::nullopt);
    });
    m_sheet = sheet;
    sheet->open();
}

void TreeDialogPresenter::close()
{
    NameEntrySheet *sheet = m_sheet;
    m_sheet = nullptr;
    if (!sheet) return;
    // Taken down because the request went away: nothing to write back.
    sheet->disconnect();
    // hide() is not a close, so WA_DeleteOnClose does not free the sheet here; deleteLater() does,
    // once control is back in the event loop.
    sheet->hide();
    sheet->deleteLater();
}

} // namespace tamb
