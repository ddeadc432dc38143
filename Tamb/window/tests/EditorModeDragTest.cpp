/*
 * Checks that an editor drag of path, mode and optional base survives its JSON and MIME forms,
 * while malformed JSON and a plain file drop come back as nullopt.
 */
#include "window/EditorModeDrag.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

namespace tamb {
namespace {

TEST(EditorModeDrag, EncodesWithoutAnAbsentBaseAndDecodesStrictly)
{
    EXPECT_EQ(EditorModeDrag({"/w/a.c", "file", std::nullopt}).toJSON().find("base"), std::string::npos);
    EXPECT_EQ(EditorModeDrag::fromJSON(R"({"path":"/w/a.c","mode":"diff","base":null})"),
              (EditorModeDrag{"/w/a.c", "diff", std::nullopt}));
    EXPECT_EQ(EditorModeDrag::fromJSON(R"({"path":"/w/a.c","mode":"diff","base":"branch:main"})")->base, "branch:main");
    // A null base above counts as absent, but a missing mode, a path or base of the wrong type,
    // and text that is not a JSON object each reject the whole payload.
    for (const char *bad : {R"({"path":"/w/a.c"})", R"({"path":3,"mode":"file"})", "not json", "[]",
                            R"({"path":"/w","mode":"diff","base":4})"})
        EXPECT_EQ(EditorModeDrag::fromJSON(bad), std::nullopt) << bad;
}

TEST(EditorModeDrag, TheDragCarriesTheFileURLBesideThePayload)
{
    const EditorModeDrag drag{"/w/with space.md", "preview", std::nullopt};
    auto data = drag.mimeData();
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toString(QUrl::FullyEncoded), "file:///w/with%20space.md");
    EXPECT_EQ(EditorModeDrag::read(*data), drag);
    // A file URL alone is not enough.
    QMimeData plainFile;
    plainFile.setUrls({QUrl::fromLocalFile("/w/a.c")});
    EXPECT_EQ(EditorModeDrag::read(plainFile), std::nullopt);
}

} // namespace
} // namespace tamb
