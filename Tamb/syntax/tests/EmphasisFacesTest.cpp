/*
 * Checks how faces for italic and bold text are chosen from what a font family can supply. A
 * lookup function stands for the font manager; emphasisFace asks it for one combination of traits,
 * makeEmphasisFaces gathers the usable combinations into a map, and faceForRun picks from that
 * map. In the flags 1 is italic, 2 is bold and 3 is both.
 */
#include "syntax/EmphasisFaces.h"

#include <gtest/gtest.h>

#include <set>

using namespace tamb::preview;

namespace {

// A font manager over a table of families and the faces they really have
// (italic?, bold?).
FaceLookup lookupOver(std::map<std::string, std::set<std::pair<bool, bool>>> families)
{
    // The table is captured by value, so the returned function can outlive the argument it was
    // made from.
    return [families](const std::string &family, double pointSize, MarkdownEmphasis traits) -> std::optional<TextFont> {
        auto found = families.find(family);
        if (found == families.end()) return std::nullopt;
        const bool italic = traits & kEmphasisItalic;
        const bool bold = traits & kEmphasisBold;
        // Only an exact pair of traits is answered. For NoItalic a request for 3 yields nothing
        // even though bold exists, which is why its expected keys are just 2.
        if (!found->second.count({italic, bold})) return std::nullopt;
        return TextFont{family, pointSize, bold ? 700 : 400, italic};
    };
}

} // namespace

TEST(EmphasisFaces, FacesFollowWhatTheFamilyHas)
{
    const FaceLookup lookup = lookupOver({
        {"Full", {{false, false}, {true, false}, {false, true}, {true, true}}},
        {"NoItalic", {{false, false}, {false, true}}},
        {"Plain", {{false, false}}},
    });
    struct Row {
        const char *family;
        MarkdownEmphasis expresses;
        std::set<MarkdownEmphasis> keys;
    };
    for (const Row &row : {Row{"Full", 3, {1, 2, 3}}, Row{"NoItalic", 2, {2}}, Row{"Plain", 0, {}}, Row{"Unknown", 0, {}}}) {
        const TextFont base{row.family, 13, 400, false};
        const EmphasisFaces faces = makeEmphasisFaces(base, lookup);
        EXPECT_EQ(faces.base, base) << row.family;
        EXPECT_EQ(faces.expresses, row.expresses) << row.family;
        std::set<MarkdownEmphasis> keys;
        for (const auto &[flags, face] : faces.faces) {
            keys.insert(flags);
            EXPECT_EQ(face.pointSize, 13) << row.family;
            EXPECT_EQ(face.italic, (flags & 1) != 0) << row.family;
            // A weight of 600 or more counts as bold; the lookup above hands out 700 or 400.
            EXPECT_EQ(face.weight >= 600, (flags & 2) != 0) << row.family;
        }
        EXPECT_EQ(keys, row.keys) << row.family;
    }
}

TEST(EmphasisFaces, AFaceMustReallyHaveTheTraitsAndDiffer)
{
    // A font manager that answers every request with its nearest face.
    const FaceLookup nearest = [](const std::string &family, double size, MarkdownEmphasis) -> std::optional<TextFont> {
        // The regular face comes back whatever was asked for. It has neither trait and equals the
        // base font, so no combination may accept it.
        return TextFont{family, size, 400, false};
    };
    const TextFont base{"Mono", 12, 400, false};
    for (MarkdownEmphasis flags : {1, 2, 3}) EXPECT_FALSE(emphasisFace(base, flags, nearest).has_value()) << int(flags);
    // An empty function is a valid argument and gives no face.
    EXPECT_FALSE(emphasisFace(base, 1, FaceLookup()).has_value());
    // A family without italics answers bold italic with its bold face,
    // which counts: one of the two traits is enough.
    const FaceLookup noItalic = [](const std::string &family, double size, MarkdownEmphasis traits) -> std::optional<TextFont> {
        return TextFont{family, size, (traits & kEmphasisBold) ? 700 : 400, false};
    };
    EXPECT_EQ(emphasisFace(base, 3, noItalic), (TextFont{"Mono", 12, 700, false}));
    EXPECT_FALSE(emphasisFace(base, 1, noItalic).has_value()) << "italic alone needs an italic face";
    const EmphasisFaces mono = makeEmphasisFaces(base, noItalic);
    // The map has entries for 2 and 3, but both use the upright bold face, so bold is the only
    // trait the family can express.
    EXPECT_EQ(mono.expresses, kEmphasisBold);
    EXPECT_EQ(mono.faces.size(), 2u) << "bold, and bold italic in the bold face";
    // Already bold: the bold face is the font itself, which shows nothing.
    const TextFont bold{"Full", 12, 700, false};
    // The lookup does have a bold face, yet it equals the base font at weight 700, so bold text
    // would look like the text around it.
    EXPECT_FALSE(emphasisFace(bold, 2, lookupOver({{"Full", {{false, true}}}})).has_value());
}

TEST(EmphasisFaces, RunsFallBackToTheStrongerSingleFace)
{
    EmphasisFaces faces;
    // The map is filled by hand without an entry for 3, which forces the fallback for bold italic.
    faces.faces = {{1, TextFont{"F", 12, 400, true}}, {2, TextFont{"F", 12, 700, false}}};
    faces.expresses = 3;
    EXPECT_EQ(faceForRun(faces, 3), (TextFont{"F", 12, 700, false})) << "no bold italic: the bold face";
    EXPECT_EQ(faceForRun(faces, 1), (TextFont{"F", 12, 400, true}));
    // expresses still says 3 after this, so the answers below depend on the faces left in the map.
    // Bold alone does not fall back to italic, while bold italic does.
    faces.faces.erase(2);
    EXPECT_EQ(faceForRun(faces, 3), (TextFont{"F", 12, 400, true})) << "no bold: the italic face";
    EXPECT_FALSE(faceForRun(faces, 2).has_value());
    EXPECT_FALSE(faceForRun(EmphasisFaces{}, 1).has_value());
}
