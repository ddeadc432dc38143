// The avatar of a commit author: the placeholder's colour and letter, the
// circle drawn from a picture or the placeholder, and the view following
// the store (its own URL's notices only; the placeholder while avatars are
// off).

#include "git/view/AvatarView.h"

#include <QtCore/QBuffer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "foundation/testing/EventLoop.h"
#include "git/avatar/AvatarStore.h"
#include "git/avatar/tests/AvatarTestSupport.h"

namespace tamb {
namespace {

using tamb::testing::runUntil;

std::string picture(QColor colour) { return tamb::testing::avatarPicture(colour, 18); }

double hueOf(const QColor &colour) { return colour.toHsv().hsvHueF(); }

TEST(AvatarView, ThePlaceholderTakesItsHueFromTheAddressAndItsLetterFromTheName)
{
    // A blank address has no key: hue 61/360 whatever the name.
    EXPECT_NEAR(hueOf(AvatarView::placeholderColor(AvatarView::placeholderKey("Ada", "   "))), 61.0 / 360, 1e-3);
    EXPECT_NEAR(hueOf(AvatarView::placeholderColor(AvatarView::placeholderKey("Bob", " \n"))), 61.0 / 360, 1e-3);
    // An empty address text gives the name as the key.
    EXPECT_EQ(AvatarView::placeholderKey("Ada Lovelace", ""), "Ada Lovelace");
    EXPECT_EQ(AvatarView::placeholderColor(AvatarView::placeholderKey("Ada Lovelace", "")),
              AvatarView::placeholderColor("Ada Lovelace"));
    // Letter case and surrounding blanks of an address do not matter.
    EXPECT_EQ(AvatarView::placeholderColor(AvatarView::placeholderKey("x", " ADA@Example.com ")),
              AvatarView::placeholderColor(AvatarView::placeholderKey("y", "ada@example.com")));
    // FNV-1a of "a" is 0xe40c292c = 3826002220; 3826002220 % 360 = 340.
    EXPECT_NEAR(hueOf(AvatarView::placeholderColor("a")), 340.0 / 360, 1e-3);
    const QColor colour = AvatarView::placeholderColor("a").toHsv();
    EXPECT_NEAR(colour.hsvSaturationF(), 0.45, 0.01);
    EXPECT_NEAR(colour.valueF(), 0.68, 0.01);
    const std::vector<std::pair<std::string, QString>> initials{
        {"ada lovelace", "A"}, {"   ", "?"}, {"", "?"}, {" \n\tbob", "B"}, {"\xC3\x9F" "a", "SS"}, {"\xC3\xA9mile", "\xC3\x89"}};
    for (const auto &[name, letter] : initials) EXPECT_EQ(AvatarView::initial(name), letter) << name;
}

TEST(AvatarView, DrawsThePictureOrThePlaceholderInsideItsCircle)
{
    QImage canvas(36, 36, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QImage blue(18, 18, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    {
        QPainter painter(&canvas);
        AvatarView::draw(painter, &blue, "Ada", "ada@example.com", QRectF(0, 0, 18, 18));
        AvatarView::draw(painter, nullptr, "Ada", "ada@example.com", QRectF(18, 18, 18, 18));
    }
    EXPECT_EQ(canvas.pixelColor(9, 9), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(0, 0).alpha(), 0) << "the corner lies outside the circle";
    const QColor placeholder = AvatarView::placeholderColor("ada@example.com");
    // Beside the letter, inside the circle: the placeholder colour.
    const QColor edge = canvas.pixelColor(18 + 2, 18 + 9);
    EXPECT_LE(std::abs(edge.red() - placeholder.red()) + std::abs(edge.green() - placeholder.green()) +
                  std::abs(edge.blue() - placeholder.blue()),
              12);
    // The letter is white.
    int white = 0;
    for (int y = 18; y < 36; ++y)
        for (int x = 18; x < 36; ++x) white += qGray(canvas.pixel(x, y)) > 240;
    EXPECT_GT(white, 3);
}

TEST(AvatarView, FollowsTheStoreForItsOwnAuthorOnlyAndShowsThePlaceholderWhileAvatarsAreOff)
{
    bool enabled = true;
    AvatarStore::Options options;
    options.isEnabled = [&] { return enabled; };
    options.fetch = [](const std::string &url, std::function<void(AvatarFetchResult)> done) {
        const bool ada = url == *AvatarStore::makeAvatarURL("ada@example.com");
        done(AvatarFetchResult{AvatarFetchResult::Kind::Picture, picture(ada ? Qt::green : Qt::red), {}});
    };
    AvatarStore store(std::move(options));
    AvatarView view(&store);
    view.setPerson({"Ada", "ada@example.com"});
    view.show();
    ASSERT_TRUE(runUntil([&] { return view.image().has_value(); })) << "the picture arrives and the view reloads";
    EXPECT_EQ(view.image()->pixelColor(4, 4), QColor(Qt::green));
    // Another author's picture arriving leaves this view alone.
    const QImage before = *view.image();
    store.request("bob@example.com");
    ASSERT_TRUE(runUntil([&] { return store.image(*store.avatarURL("bob@example.com")) != nullptr; }));
    EXPECT_EQ(view.image()->pixelColor(4, 4), QColor(Qt::green));
    // Off: a newly shown view draws the placeholder though memory holds the
    // picture.
    enabled = false;
    store.enabledChanged();
    AvatarView fresh(&store);
    fresh.setPerson({"Ada", "ada@example.com"});
    fresh.show();
    QApplication::processEvents();
    EXPECT_FALSE(fresh.image().has_value());
    const QImage drawn = fresh.grab().toImage();
    const QColor middle = drawn.pixelColor(2, 9);
    EXPECT_NE(middle, QColor(Qt::green));
}

} // namespace
} // namespace tamb
