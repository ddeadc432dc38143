#include "shell/FilePanels.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

namespace tamb::shell {

namespace {

std::string localPath(const QString &path) { return QFile::encodeName(path).toStdString(); }

// A panel that goes hands the keys back to the window it served: without a
// window manager to do it, the window would take typing but no shortcuts.
void reactivateParent(QFileDialog *panel)
{
    if (QWidget *parent = panel->parentWidget()) {
        QWidget *window = parent->window();
        window->raise();
        window->activateWindow();
    }
}

// Qt's own dialog chooses files or folders, never either: this one takes a
// confirmed folder as the choice instead of opening it. A double click or
// Return in the list still enters a folder, as the list's activation does.
class OpenPanel final : public QFileDialog {
public:
    explicit OpenPanel(QWidget *parent) : QFileDialog(parent) {}

    std::vector<std::string> chosen;

    void accept() override
    {
        const QStringList files = selectedFiles();
        bool existing = !files.isEmpty();
        for (const QString &file : files) existing = existing && QFileInfo::exists(file);
        if (!existing) {
            // A typed name that is not there: the dialog says so.
            QFileDialog::accept();
            return;
        }
        chosen.clear();
        for (const QString &file : files) chosen.push_back(localPath(file));
        QDialog::accept();
    }
};

} // namespace

QFileDialog *showSavePanel(QWidget *window, const std::string &name, const std::optional<std::string> &folder,
                           std::function<void(std::optional<std::string>)> answer)
{
    auto *panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(QStringLiteral("Save"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    if (folder) panel->setDirectory(QFile::decodeName(QByteArray::fromStdString(*folder)));
    panel->selectFile(QFile::decodeName(QByteArray::fromStdString(name)));
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(panel, &QDialog::finished, panel, [panel, answer = std::move(answer)](int result) {
        reactivateParent(panel);
        std::optional<std::string> chosen;
        if (result == QDialog::Accepted)
            if (const QStringList files = panel->selectedFiles(); !files.isEmpty()) chosen = localPath(files.first());
        if (answer) answer(chosen);
    });
    panel->open();
    return panel;
}

QFileDialog *showOpenPanel(QWidget *parent, std::function<void(std::vector<std::string>)> chosen)
{
    auto *panel = new OpenPanel(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(QStringLiteral("Open"));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFiles);
    // A system dialog could not offer files and folders in one list.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    panel->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(panel, &QDialog::finished, panel, [panel, chosen = std::move(chosen)](int result) {
        reactivateParent(panel);
        if (result != QDialog::Accepted || panel->chosen.empty() || !chosen) return;
        chosen(panel->chosen);
    });
    panel->open();
    return panel;
}

} // namespace tamb::shell
