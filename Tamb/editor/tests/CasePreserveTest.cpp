// Letter-case shapes and reshaping, as replace and the editor's pastes use them.

#include "editor/find/CasePreserve.h"

#include <QString>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using CasePreserve::Shape;

// One word and the shape it must be judged to have.
struct ShapeRow {
    std::u16string word;
    Shape shape;
};

class CasePreserveShapeTest : public ::testing::TestWithParam<ShapeRow> {};

TEST_P(CasePreserveShapeTest, JudgesTheLettersOnly)
{
    EXPECT_EQ(CasePreserve::shape(GetParam().word), GetParam().shape) << QString::fromStdU16String(GetParam().word).toStdString();
}

// A lone capital is capitalized, not upper, even with a digit after it as in "X1". A word with no
// cased letter, the empty one included, is mixed. The U+10400 row needs its surrogate pairs read
// as whole characters.
INSTANTIATE_TEST_SUITE_P(Words, CasePreserveShapeTest,
                         ::testing::Values(ShapeRow{u"foo", Shape::lower}, ShapeRow{u"FOO", Shape::upper}, ShapeRow{u"Foo", Shape::capitalized},
                                           ShapeRow{u"F", Shape::capitalized}, ShapeRow{u"f", Shape::lower}, ShapeRow{u"fOO", Shape::mixed},
                                           ShapeRow{u"FooBar", Shape::mixed}, ShapeRow{u"foo_bar2", Shape::lower},
                                           ShapeRow{u"FOO_BAR", Shape::upper}, ShapeRow{u"X1", Shape::capitalized},
                                           ShapeRow{u"123", Shape::mixed}, ShapeRow{u"_", Shape::mixed}, ShapeRow{u"", Shape::mixed},
                                           ShapeRow{u"\u00c9t\u00e9", Shape::capitalized}, ShapeRow{u"\u4e2d\u6587", Shape::mixed},
                                           ShapeRow{u"a\u4e2d", Shape::mixed}, ShapeRow{u"\U00010400\U00010428", Shape::capitalized},
                                           // Lowercase by property, not by category.
                                           ShapeRow{u"\u00aa", Shape::lower}, ShapeRow{u"n\u00ba", Shape::lower},
                                           ShapeRow{u"\u1d43\u1d47", Shape::lower}, ShapeRow{u"A\u1d47", Shape::capitalized}));

struct ApplyRow {
    Shape shape;
    std::u16string text;
    std::u16string expected;
};

class CasePreserveApplyTest : public ::testing::TestWithParam<ApplyRow> {};

TEST_P(CasePreserveApplyTest, ReshapesWithFullMappings)
{
    // Both sides become UTF-8 so that a failure prints readable text.
    EXPECT_EQ(QString::fromStdU16String(CasePreserve::apply(GetParam().shape, GetParam().text)).toStdString(),
              QString::fromStdU16String(GetParam().expected).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Texts, CasePreserveApplyTest,
                         ::testing::Values(ApplyRow{Shape::capitalized, u"bAR", u"BAR"}, ApplyRow{Shape::capitalized, u"", u""},
                                           ApplyRow{Shape::upper, u"stra\u00dfe", u"STRASSE"}, ApplyRow{Shape::mixed, u"aBc", u"aBc"},
                                           ApplyRow{Shape::lower, u"ABC", u"abc"}, ApplyRow{Shape::capitalized, u"\u00e9t\u00e9", u"\u00c9t\u00e9"}));

} // namespace
} // namespace tamb
