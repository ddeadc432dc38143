#include "foundation/LicenceDetection.h"

#include <gtest/gtest.h>

namespace tamb {

namespace {

// Has no licence title, so a row that uses it can reach MIT only through the permission sentence.
const char *const mitText =
    "Copyright (c) 2024 Someone\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    "of this software and associated documentation files (the \"Software\"), to deal\n";

// Stops before any clause about the use of names: alone it must read as BSD-2-Clause, and with
// "Neither the name" appended as BSD-3-Clause.
const char *const bsdText =
    "Redistribution and use in source and binary forms, with or without\n"
    "modification, are permitted provided that the following conditions are met:\n";

struct LicenceRow {
    const char *name;
    std::string text;
    std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LicenceRow; without it a failure would print the row's raw bytes.
void PrintTo(const LicenceRow &row, std::ostream *out)
{
    *out << row.name;
}

class LicenceTable : public ::testing::TestWithParam<LicenceRow> {};

TEST_P(LicenceTable, Detects)
{
    EXPECT_EQ(detectLicenseName(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LicenceTable,
    ::testing::Values(
        LicenceRow{"SpdxInComment", "/* SPDX-License-Identifier: MIT */\nint x;", "MIT"},
        LicenceRow{"SpdxQuotedWithParens", "// SPDX-License-Identifier:\t'Apache-2.0'", "Apache-2.0"},
        // An SPDX expression names its first licence, without the parenthesis.
        LicenceRow{"SpdxExpression", "# SPDX-License-Identifier: (MIT OR Apache-2.0)", "MIT"},
        LicenceRow{"SpdxWinsOverPhrase", "SPDX-License-Identifier: GPL-2.0-only\nGNU GENERAL PUBLIC LICENSE Version 3", "GPL-2.0-only"},
        LicenceRow{"SpdxEmptyFallsBackToPhrases", std::string("SPDX-License-Identifier:   \n") + mitText, "MIT"},
        LicenceRow{"SpdxTagIsCaseSensitive", "spdx-license-identifier: MIT", std::nullopt},
        LicenceRow{"Gpl2", "GNU GENERAL PUBLIC LICENSE\nVersion 2, June 1991", "GPL-2.0"},
        LicenceRow{"GplWithoutVersion", "gnu general public license", "GPL-3.0"},
        LicenceRow{"Lgpl21", "GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1, February 1999", "LGPL-2.1"},
        LicenceRow{"Agpl3", "GNU AFFERO GENERAL PUBLIC LICENSE\nVersion 3, 19 November 2007", "AGPL-3.0"},
        LicenceRow{"Mpl2", "Mozilla Public License Version 2.0", "MPL-2.0"},
        LicenceRow{"MplOld", "MOZILLA PUBLIC LICENSE Version 1.1", "MPL"},
        LicenceRow{"Elastic2", "Elastic License 2.0 (ELv2)", "Elastic-2.0"},
        LicenceRow{"Apache2", "Apache License\nVersion 2.0, January 2004", "Apache-2.0"},
        LicenceRow{"ApacheOld", "Apache License 1.1", "Apache"},
        LicenceRow{"Boost", "Boost Software License - Version 1.0", "BSL-1.0"},
        LicenceRow{"Wtfpl", "DO WHAT THE FUCK YOU WANT TO PUBLIC LICENSE", "WTFPL"},
        LicenceRow{"Cc0", "CC0 1.0 Universal", "CC0-1.0"},
        LicenceRow{"Unlicense", "This is free and unencumbered software released into the public domain.", "Unlicense"},
        LicenceRow{"Isc", "Permission to use, copy, modify, and/or distribute this software for any purpose", "ISC"},
        LicenceRow{"MitTitle", "The MIT License (MIT)", "MIT"},
        LicenceRow{"MitPermissionSentence", mitText, "MIT"},
        LicenceRow{"Bsd3", std::string(bsdText) + "3. Neither the name of the copyright holder", "BSD-3-Clause"},
        LicenceRow{"Bsd2", bsdText, "BSD-2-Clause"},
        LicenceRow{"Unknown", "All rights reserved.", std::nullopt},
        LicenceRow{"Empty", "", std::nullopt}));

TEST(LicenceDetection, SpdxIdentifier)
{
    EXPECT_EQ(spdxLicenseIdentifier("SPDX-License-Identifier: BSD-3-Clause\n"), "BSD-3-Clause");
    // The value must stand on the tag's own line; MIT on the next line is not taken.
    EXPECT_EQ(spdxLicenseIdentifier("SPDX-License-Identifier: \n MIT"), std::nullopt);
    // Quotes around a bare comment end leave no identifier.
    EXPECT_EQ(spdxLicenseIdentifier("SPDX-License-Identifier:\"*/\""), std::nullopt);
    EXPECT_EQ(spdxLicenseIdentifier("no tag"), std::nullopt);
    // Only 64 characters after the tag are read.
    EXPECT_EQ(spdxLicenseIdentifier("SPDX-License-Identifier:" + std::string(70, 'A')), std::string(64, 'A'));
    // A no-break space is whitespace too.
    EXPECT_EQ(spdxLicenseIdentifier("SPDX-License-Identifier: MIT\xC2\xA0more"), "MIT");
}

// A whole number gains ".0", so 3 gives 3.0 while 2.1 stays as it is; the day and year after the
// comma are ignored.
TEST(LicenceDetection, GplVersion)
{
    EXPECT_EQ(gplVersion("VERSION 3, 29 JUNE 2007"), "3.0");
    EXPECT_EQ(gplVersion("VERSION 2.1"), "2.1");
    EXPECT_EQ(gplVersion("VERSION 2, JUNE 1991"), "2.0");
    EXPECT_EQ(gplVersion("VERSION 1"), "1.0");
    EXPECT_EQ(gplVersion("NO NUMBER"), std::nullopt);
}

} // namespace

} // namespace tamb
