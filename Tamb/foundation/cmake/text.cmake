# Text and matching algorithms: fuzzy matcher, ANSI text parser, line and
# word utilities, paste re-indentation, licence detection, page tint, UTF-8
# validity, white space.
list(APPEND FOUNDATION_SOURCES
    ANSITextParser.cpp
    DecimalText.cpp
    Graphemes.cpp
    FuzzyByteMatcher.cpp
    FuzzyMatcher.cpp
    FuzzyPathRanker.cpp
    LicenceDetection.cpp
    LineUtilities.cpp
    LinkShownText.cpp
    MinimalEdit.cpp
    PageTint.cpp
    PasteReindent.cpp
    PieceThreads.cpp
    Utf8.cpp
    VisibleEscapes.cpp
    ShellQuoting.cpp
    WhiteSpace.cpp
    NaturalOrder.cpp
    ShortTime.cpp
)
list(APPEND FOUNDATION_TEST_SOURCES
    tests/ANSITextParserTest.cpp
    tests/DecimalTextTest.cpp
    tests/GraphemesTest.cpp
    tests/FuzzyMatcherTest.cpp
    tests/FuzzyPathRankerTest.cpp
    tests/LicenceDetectionTest.cpp
    tests/LineUtilitiesTest.cpp
    tests/LinkShownTextTest.cpp
    tests/PageTintTest.cpp
    tests/PasteReindentTest.cpp
    tests/Utf8Test.cpp
    tests/WhiteSpaceTest.cpp
    tests/NaturalOrderTest.cpp
    tests/ShortTimeTest.cpp
    tests/PathComponentsTest.cpp
    tests/PercentEncodingTest.cpp
    tests/ShellQuotingTest.cpp
    tests/LinePartsTest.cpp
)

# The byte ranker is compiled on its own, outside the unity batches and
# without the Qt precompiled header: a program that ranks paths (the fuzzy
# benchmark's --rank) then pulls in only these objects, none of which needs
# Qt, so it starts like a small C program.
set_source_files_properties(FuzzyByteMatcher.cpp FuzzyPathRanker.cpp
    DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)

# The member of an enumeration a stored name names (header only).
list(APPEND FOUNDATION_TEST_SOURCES tests/RawValuesTest.cpp)
