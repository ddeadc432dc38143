/*
 * Locates the JSON files in the testdata folder and parses them strictly; an unreadable or
 * malformed file records a test failure but does not stop the test, which goes on with a default
 * JSONValue.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::workspace_test {

inline std::string testDataPath(const std::string &name)
{
    return tamb::testing::sourceDir() + "/Tamb/workspace/tests/testdata/" + name;
}

inline JSONValue loadTestJSON(const std::string &name)
{
    auto text = readFile(testDataPath(name));
    EXPECT_TRUE(text) << "cannot read " << name;
    if (!text) return {};
    auto parsed = JSONValue::parseStrict(*text);
    EXPECT_TRUE(parsed) << name << ": " << (parsed ? "" : parsed.error().message);
    return parsed ? *parsed : JSONValue();
}

} // namespace tamb::workspace_test
