/*
 * Shows a person's avatar as a small circle, with a coloured initial until a picture is there.
 * setPerson and showEvent lead to load(), which asks the store for the picture and shows what it
 * has already; a later change notice for the same source brings the new picture in. A hidden view
 * asks for nothing until it is shown. The static draw() needs no view and paints both forms.
 */
#include "git/view/AvatarView.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cstdint>

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/avatar/AvatarStore.h"
#include "foundation/view/AppFont.h"

namespace tamb {

namespace {

// 9 pixels in the 18-pixel circle, as the rows beside it are sized in: in
// points the letter stood a third taller in the same circle.
QFont initialFont()
{
    return appFontInPixels(9, QFont::DemiBold);
}

} // namespace

AvatarView::AvatarView(AvatarStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    m_changes = this->store().didChange.connect([this](const std::optional<std::string> &source) {
        // A notice without a source (avatars switched on or off) waits for
        // the next load.
        if (!source) return;
        // The address is looked up at the time of the notice, so a picture that arrives for an
        // earlier person is passed over.
        if (this->store().avatarURL(m_person.email) == *source) setShownImage();
    });
}

AvatarView::~AvatarView() = default;

AvatarStore &AvatarView::store() const { return m_store ? *m_store : AvatarStore::shared(); }

void AvatarView::setPerson(GitPerson person)
{
    if (person == m_person && isVisible()) return;
    m_person = std::move(person);
    // While hidden only the person is stored; showEvent loads the picture later.
    if (isVisible()) load();
}

void AvatarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    load();
}

void AvatarView::load()
{
    store().request(m_person.email);
    setShownImage();
}

void AvatarView::setShownImage()
{
    AvatarStore &avatars = store();
    std::optional<QImage> shown;
    // m_image keeps its own QImage rather than the store's pointer. With avatars switched off it
    // becomes empty, and the placeholder returns.
    if (avatars.enabled())
        if (const std::optional<std::string> url = avatars.avatarURL(m_person.email))
            if (const QImage *image = avatars.image(*url)) shown = *image;
    m_image = std::move(shown);
    update();
}

void AvatarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter, m_image ? &*m_image : nullptr, m_person.name, m_person.email, QRectF(0, 0, side, side));
}

std::string AvatarView::placeholderKey(const std::string &name, const std::string &email)
{
    // Only an empty address falls back to the name. An address of blanks passes this test and
    // trims to an empty key, which gets the fixed hue of 61 degrees.
    if (email.empty()) return name;
    const std::string_view address = trimmed(email, WhiteSpace::Unicode);
    return QString::fromUtf8(address.data(), qsizetype(address.size())).toLower().toStdString();
}

QColor AvatarView::placeholderColor(std::string_view key)
{
    double hue = 61.0 / 360;
    if (!key.empty()) {
        uint32_t hash = 2166136261u;
        for (const char byte : key) {
            // The cast keeps bytes above 127 from being sign-extended where char is signed, which
            // would change the colour of non-ASCII keys. The product wraps at 32 bits, as the hash
            // requires.
            hash ^= uint8_t(byte);
            hash *= 16777619u;
        }
        hue = double(hash % 360) / 360;
    }
    return QColor::fromHsvF(float(hue), 0.45f, 0.68f, 1.0f);
}

QString AvatarView::initial(const std::string &name)
{
    // Steps by whole code points, and by at least one byte, so the loop ends even if a decoded
    // length is 0.
    for (std::size_t index = 0, length = 0; index < name.size(); index += std::max<std::size_t>(length, 1)) {
        const char32_t scalar = utf8CodePointAt(name, index, length);
        if (!isWhiteSpace(scalar, WhiteSpace::Unicode)) return QString::fromUcs4(&scalar, 1).toUpper();
    }
    return QStringLiteral("?");
}

void AvatarView::draw(QPainter &painter, const QImage *image, const std::string &name, const std::string &email, const QRectF &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    // Intersecting keeps the clip a caller has already set, such as a table cell's; save and
    // restore give the painter back unchanged.
    painter.setClipPath(circle, Qt::IntersectClip);
    if (image && !image->isNull()) {
        painter.drawImage(rect, *image);
    } else {
        painter.fillRect(rect, placeholderColor(placeholderKey(name, email)));
        const QFont font = initialFont();
        const QString letter = initial(name);
        const QFontMetricsF metrics(font);
        // Measured rather than assumed to be one character wide, as upper-casing can turn one
        // letter into two.
        const QSizeF size(metrics.horizontalAdvance(letter), metrics.height());
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QPointF origin = rect.center() - QPointF(size.width() / 2, size.height() / 2);
        painter.drawText(QRectF(origin, size), Qt::AlignCenter, letter);
    }
    painter.restore();
}

} // namespace tamb
