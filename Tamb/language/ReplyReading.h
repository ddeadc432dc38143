#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/JSONValue.h"

// Readers of a language server's reply, where a missing value and a value of
// another kind are alike absent: a server that sends a wrong shape loses that
// field, not the whole reply.
namespace tamb::reply_reading {

// "An integer" in a reply: a number with an integral value.
inline std::optional<int64_t> integerOf(const JSONValue *value)
{
    if (!value || !value->isNumber()) return std::nullopt;
    return value->asInteger();
}

inline std::optional<std::string> stringOf(const JSONValue *value)
{
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

inline const JSONValue *objectOf(const JSONValue *value)
{
    return value && value->isObject() ? value : nullptr;
}

// An array whose every element is an object; anything else counts as absent.
inline const JSONValue::Array *objectArrayOf(const JSONValue *value)
{
    if (!value || !value->isArray()) return nullptr;
    for (const JSONValue &element : *value->asArray())
        if (!element.isObject()) return nullptr;
    return value->asArray();
}

} // namespace tamb::reply_reading
