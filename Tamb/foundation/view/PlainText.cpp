#include "foundation/view/PlainText.h"

#include "foundation/VisibleEscapes.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <algorithm>

namespace tamb {

QString visibleBidiControls(const QString &text)
{
    const bool any = std::any_of(text.begin(), text.end(), [](QChar c) { return isHiddenControl(c.unicode()); });
    if (!any) return text;
    return QString::fromStdString(visibleBidiControls(text.toStdString()));
}

void setPlainText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse & ~Qt::LinksAccessibleByKeyboard);
    label->setText(visibleBidiControls(text));
}

void setPlainAlertText(QMessageBox *box, const QString &text, const QString &informativeText)
{
    box->setTextFormat(Qt::PlainText);
    box->setText(visibleBidiControls(text));
    box->setInformativeText(visibleBidiControls(informativeText));
    // The box's labels (its text, its informative text, the icon's) as
    // plain labels; the informative one is made by the call above.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse & ~Qt::LinksAccessibleByKeyboard);
    }
}

QString plainToolTip(const QString &text)
{
    const QString shown = visibleBidiControls(text);
    // A text Qt would not take for markup already shows as it stands.
    if (!Qt::mightBeRichText(shown)) return shown;
    return QStringLiteral("<p style=\"white-space:pre\">") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

QString literalTitle(const QString &text)
{
    QString title = visibleBidiControls(text);
    title.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace tamb
