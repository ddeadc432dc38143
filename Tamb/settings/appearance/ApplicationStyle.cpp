#include "settings/appearance/ApplicationStyle.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QWidget>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace tamb {

namespace {

// One icon of the base style, asked for once it is first needed.
class IconOnCall {
public:
    IconOnCall(QPointer<QStyle> base, QStyle::StandardPixmap which, std::optional<QStyleOption> option, QPointer<QWidget> widget)
        : m_base(std::move(base)), m_which(which), m_option(std::move(option)), m_widget(std::move(widget))
    {
    }

    const QIcon &icon()
    {
        if (!m_read) {
            m_read = true;
            // The direction is the one in force when the icon was asked
            // for, as an icon read then would have had it.
            // A bar whose style was swapped before it drew the icon, and
            // that kept it, takes the one of the style now in force.
            const QStyle *style = m_base ? m_base.data() : QApplication::style();
            if (style) m_icon = style->standardIcon(m_which, m_option ? &*m_option : nullptr, m_widget.data());
        }
        return m_icon;
    }

private:
    QPointer<QStyle> m_base;
    QStyle::StandardPixmap m_which;
    std::optional<QStyleOption> m_option;
    QPointer<QWidget> m_widget;
    bool m_read = false;
    QIcon m_icon;
};

// The logical size a caller scaled by `scale` to ask for `size`.
QSize logicalSize(const QSize &size, qreal scale)
{
    return QSize(int(std::lround(size.width() / scale)), int(std::lround(size.height() / scale)));
}

// An icon engine answering as the base style's icon would, reading it only
// when first asked for pixels or sizes. A QIcon hands its engine sizes in
// device pixels when the application's pixel ratio is above 1: those are
// turned back into the sizes the real icon is asked for, so it does the
// same arithmetic on them and its engine gets the same calls.
class IconOnCallEngine final : public QIconEngine {
public:
    explicit IconOnCallEngine(std::shared_ptr<IconOnCall> icon) : m_icon(std::move(icon)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_icon->icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = qApp->devicePixelRatio();
        if (!(ratio > 1.0)) return m_icon->icon().actualSize(size, mode, state);
        return m_icon->icon().pixmap(logicalSize(size, ratio), ratio, mode, state).size();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_icon->icon().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        if (!(scale > 1.0)) return pixmap(size, mode, state);
        return m_icon->icon().pixmap(logicalSize(size, scale), scale, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return m_icon->icon().availableSizes(mode, state); }
    QString iconName() override { return m_icon->icon().name(); }
    // Not read for this: a bar's button asks while it is laid out.
    bool isNull() override { return false; }
    QIconEngine *clone() const override { return new IconOnCallEngine(m_icon); }

private:
    std::shared_ptr<IconOnCall> m_icon;
};

class ApplicationStyle final : public QProxyStyle {
public:
    explicit ApplicationStyle(QStyle *base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        std::optional<QStyleOption> kept;
        if (option) kept.emplace(*option);
        else {
            // The style reads the application's direction without an
            // option: the one in force now is kept for the later read.
            kept.emplace();
            kept->direction = QGuiApplication::layoutDirection();
        }
        return QIcon(new IconOnCallEngine(std::make_shared<IconOnCall>(QPointer<QStyle>(baseStyle()), which, std::move(kept),
                                                                        QPointer<QWidget>(const_cast<QWidget *>(widget)))));
    }
};

} // namespace

QStyle *makeApplicationStyle(const QString &name)
{
    QStyle *base = QStyleFactory::create(name);
    return base ? new ApplicationStyle(base) : nullptr;
}

QString styleName(const QStyle *style)
{
    if (const auto *wrapper = dynamic_cast<const ApplicationStyle *>(style)) style = wrapper->baseStyle();
    return style ? style->name() : QString();
}

bool isApplicationStyle(const QStyle *style, const QString &name)
{
    return dynamic_cast<const ApplicationStyle *>(style) && styleName(style).compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace tamb
