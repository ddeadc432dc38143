#pragma once

// JSON texts the tests write by hand, read strictly. Header only.

#include "foundation/JSONValue.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tamb::testing {

// `text` parsed strictly; a text that does not parse fails the test where
// it is written (with the text in the message) and gives null.
inline JSONValue strictJSON(std::string_view text)
{
    auto parsed = JSONValue::parseStrict(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : JSONValue();
}

} // namespace tamb::testing
