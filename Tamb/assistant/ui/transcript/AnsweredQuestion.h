#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/Uuid.h"

namespace tamb {

class JSONValue;

// A question the agent asked the user through its question tool, with the
// answers given; empty `chosen` means skipped or unknown.
struct AnsweredQuestion {
    Uuid id;
    std::string header;
    std::string question;
    std::vector<std::string> chosen;

    // Equal when everything but the fresh identity is equal.
    friend bool operator==(const AnsweredQuestion &a, const AnsweredQuestion &b)
    {
        return a.header == b.header && a.question == b.question && a.chosen == b.chosen;
    }

    // The questions of one question-tool call and their answers, from the
    // call's input (its "answers" first) and the tool's result text; one
    // record per asked question. Nothing when the input asks none.
    static std::optional<std::vector<AnsweredQuestion>> decode(const JSONValue &input, const std::optional<std::string> &result);
};

} // namespace tamb
