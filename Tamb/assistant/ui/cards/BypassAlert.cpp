#include "assistant/ui/cards/BypassAlert.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tamb {

QWidget *openBypassAlert(QWidget *parent, std::function<void()> onAllow, std::function<void()> onClosed)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Bypass Permissions?"),
                                  QStringLiteral("The assistant will edit files and run shell commands in this workspace without asking."),
                                  QMessageBox::NoButton, parent);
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
