#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Observable.h"
#include "git/GitLog.h"

class QPainter;

namespace tamb {

class AvatarStore;

// The small round picture of a commit author, 18 by 18: the author's
// picture from the avatar store when it has one, else the first letter of
// the name in white on a circle coloured from the e-mail address. Table
// cells draw the same avatar without the view through draw().
class AvatarView final : public QWidget {
public:
    static constexpr int side = 18;

    // A null store is the application's.
    explicit AvatarView(AvatarStore *store = nullptr, QWidget *parent = nullptr);
    ~AvatarView() override;

    // Shows another author and loads their picture.
    void setPerson(GitPerson person);
    const GitPerson &person() const { return m_person; }
    // The picture shown, or none while the placeholder shows.
    const std::optional<QImage> &image() const { return m_image; }

    // Draws an avatar into `rect`, clipped to its inscribed circle.
    static void draw(QPainter &painter, const QImage *image, const std::string &name, const std::string &email, const QRectF &rect);
    // The placeholder's colour for a key: its FNV-1a hue, saturation 0.45,
    // brightness 0.68.
    static QColor placeholderColor(std::string_view key);
    // The first non-blank character of the name, upper-cased; "?" for none.
    static QString initial(const std::string &name);
    // The key of the placeholder's colour: the trimmed, lower-cased
    // address, or the name when the address text is empty.
    static std::string placeholderKey(const std::string &name, const std::string &email);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    AvatarStore &store() const;
    void load();
    void setShownImage();

    AvatarStore *m_store;
    GitPerson m_person;
    std::optional<QImage> m_image;
    Connection m_changes;
};

} // namespace tamb
