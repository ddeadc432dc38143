#include "shell/FilePanels.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "foundation/view/KeyboardReturn.h"
#include "git/GitCloneTask.h"

namespace tamb::shell {

namespace {

std::string localPath(const QString &path) { return QFile::encodeName(path).toStdString(); }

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

// Return in the clone field clones (or does nothing): it never reaches the
// dialog, whose default button would open the selection instead.
class CloneField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onReturn;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (onReturn) onReturn();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

OpenPanelAccessory::OpenPanelAccessory(std::function<void(const std::string &)> onClone, QWidget *parent)
    : QWidget(parent), m_onClone(std::move(onClone))
{
    setObjectName(QStringLiteral("openPanelAccessory"));
    setFixedHeight(52);
    setMinimumWidth(520);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(8);
    // Alt+R reaches the field from anywhere in the panel.
    auto *label = new QLabel(QStringLiteral("Clone &repository:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *field = new CloneField(this);
    m_field = field;
    m_field->setObjectName(QStringLiteral("cloneRepositoryField"));
    m_field->setPlaceholderText(QStringLiteral("https://github.com/owner/repo \u2014 or owner/repo"));
    m_field->setMinimumWidth(int(520 * 0.4));
    label->setBuddy(m_field);
    m_cloneButton = new QPushButton(QStringLiteral("Clone"), this);
    m_cloneButton->setObjectName(QStringLiteral("cloneRepositoryButton"));
    m_cloneButton->setAutoDefault(false);
    m_cloneButton->setEnabled(false);
    row->addWidget(label);
    row->addWidget(m_field, 1);
    row->addWidget(m_cloneButton);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_cloneButton->setEnabled(GitCloneTask::cloneURL(text.toStdString()).has_value());
    });
    field->onReturn = [this] { clone(); };
    connect(m_cloneButton, &QPushButton::clicked, this, [this] { clone(); });
}

void OpenPanelAccessory::clone()
{
    if (const std::optional<std::string> address = GitCloneTask::cloneURL(m_field->text().toStdString()))
        if (m_onClone) m_onClone(*address);
}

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
    giveKeyboardBackOnClose(panel);
    QObject::connect(panel, &QDialog::finished, panel, [panel, answer = std::move(answer)](int result) {
        std::optional<std::string> chosen;
        if (result == QDialog::Accepted)
            if (const QStringList files = panel->selectedFiles(); !files.isEmpty()) chosen = localPath(files.first());
        if (answer) answer(chosen);
    });
    panel->open();
    return panel;
}

QFileDialog *showOpenPanel(QWidget *parent, std::function<void(std::vector<std::string>)> chosen,
                           std::function<void(const std::string &)> clone)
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
    if (clone) {
        // Cloning ends the panel as cancelled, so that nothing is opened,
        // and hands the address on once the panel is gone.
        QPointer<QFileDialog> weak = panel;
        auto *accessory = new OpenPanelAccessory(
            [weak, clone](const std::string &address) {
                if (weak) weak->reject();
                QTimer::singleShot(0, qApp, [clone, address] { clone(address); });
            },
            panel);
        if (auto *grid = qobject_cast<QGridLayout *>(panel->layout()))
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        else if (panel->layout())
            panel->layout()->addWidget(accessory);
    }
    // A panel that goes hands the keys back to the window it served: without
    // a window manager to do it, no window would have them.
    giveKeyboardBackOnClose(panel);
    QObject::connect(panel, &QDialog::finished, panel, [panel, chosen = std::move(chosen)](int result) {
        if (result != QDialog::Accepted || panel->chosen.empty() || !chosen) return;
        chosen(panel->chosen);
    });
    panel->open();
    return panel;
}

} // namespace tamb::shell
