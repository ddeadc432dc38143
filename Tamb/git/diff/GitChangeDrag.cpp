/*
 * Carries a changed file's path and raw diff base through a drag as JSON; encode stamps the
 * payload with a per-process mark, and decode refuses any payload whose mark differs.
 */
#include "git/diff/GitChangeDrag.h"

#include "foundation/JSONValue.h"
#include "foundation/Uuid.h"
#include "git/diff/DiffBase.h"

namespace tamb {

namespace {

// Made once per process and never shown: a payload carrying it was
// written by a drag that began here.
const std::string &processMark()
{
    static const std::string mark = Uuid::random().toString();
    return mark;
}

} // namespace

GitChangeDrag GitChangeDrag::make(const std::string &path, const DiffBase &base) { return GitChangeDrag{path, base.rawValue()}; }

std::string GitChangeDrag::encode() const
{
    // Serialising through JSONValue escapes quotes and backslashes that a path may contain.
    const auto quoted = [](const std::string &text) { return JSONValue(text).serialize(); };
    return "{\"path\":" + quoted(path) + ",\"base\":" + quoted(base) + ",\"origin\":" + quoted(processMark()) + "}";
}

std::optional<GitChangeDrag> GitChangeDrag::decode(std::string_view json)
{
    const Result<JSONValue> parsed = JSONValue::parseStrict(json, 8);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const std::optional<std::string> path = parsed->string("path");
    const std::optional<std::string> base = parsed->string("base");
    // A missing origin also compares unequal to the mark, so it is refused like a foreign one.
    if (!path || !base || parsed->string("origin") != processMark()) return std::nullopt;
    return GitChangeDrag{*path, *base};
}

} // namespace tamb
