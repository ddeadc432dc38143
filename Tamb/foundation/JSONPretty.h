#pragma once

#include <string>
#include <string_view>

namespace tamb {

class JSONValue;

// `value` indented with two blanks per level, as JSONValue::serializePretty
// writes it, with `keySeparator` between each key and its value (" : " is
// the spelling of the files some other programs write and read back).
std::string serializePretty(const JSONValue &value, std::string_view keySeparator);

} // namespace tamb
