#include "assistant/ui/cards/BypassAlert.h"

#include "foundation/view/PlainText.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tamb {

QWidget *openBypassAlert(QWidget *parent, std::function<void()> onAllow, std::function<void()> onClosed)
{
    const QString title = QStringLiteral("Bypass Permissions?");
    auto *alert = new QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, parent);
    // The question heads the alert's body and what it means stands under
    // it: a window's own title is not shown by every desktop (nor without
    // a window manager).
    setPlainAlertText(alert, title, QStringLiteral("The assistant will edit files and run shell commands in this workspace without asking."));
    alert->setObjectName(QStringLiteral("bypassAlert"));
    QPushButton *allow = alert->addButton(QStringLiteral("Allow"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Running unchecked is never the default answer, nor what Return gives
    // while the keyboard is on "Allow": only a click switches.
    allow->setAutoDefault(false);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [allow, onAllow = std::move(onAllow)](QAbstractButton *button) {
        if (button == allow && onAllow) onAllow();
    });
    QObject::connect(alert, &QObject::destroyed, [onClosed = std::move(onClosed)] {
        if (onClosed) onClosed();
    });
    alert->open();
    return alert;
}

} // namespace tamb
