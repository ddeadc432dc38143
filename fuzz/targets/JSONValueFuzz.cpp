// JSONValue: every text the agents, servers, linters and stored files send
// goes through the strict parse. A parsed value prints back to text that
// parses to the same value, compact and indented alike; the lenient parse
// never fails; nlohmann's form carries the value unchanged.

#include "FuzzSupport.h"

#include <nlohmann/json.hpp>

#include "foundation/JSONValue.h"

using tamb::JSONValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = tamb::fuzzing::text(data, size);
    (void)JSONValue::parse(input);
    auto parsed = JSONValue::parseStrict(input);
    if (!parsed) return 0;
    const JSONValue &value = *parsed;

    const std::string compact = value.serialize();
    auto again = JSONValue::parseStrict(compact);
    TAMB_FUZZ_CHECK(again);
    TAMB_FUZZ_CHECK(*again == value);
    TAMB_FUZZ_CHECK(again->serialize() == compact);

    auto pretty = JSONValue::parseStrict(value.serializePretty());
    TAMB_FUZZ_CHECK(pretty);
    TAMB_FUZZ_CHECK(*pretty == value);

    TAMB_FUZZ_CHECK(JSONValue::fromJson(value.toJson()) == value);
    return 0;
}
