#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace tamb {

// The user's command template that runs an agent somewhere other than this
// machine's PATH (a container exec line, a remote shell). `{cwd}` stands for
// the working directory. Blank (only Unicode white space) means run the
// agent directly: isEmpty is the one test of that everywhere.
struct AgentRunner {
    std::string command;

    bool isEmpty() const;
    // The template split with shellWords, then `{cwd}` filled in each word
    // (so a path with blanks stays one argument); "/" without a directory.
    std::vector<std::string> commandWords(const std::optional<std::string> &workingDirectory) const;

    friend bool operator==(const AgentRunner &, const AgentRunner &) = default;
};

// Splits text into words the way a POSIX shell quotes: single quotes,
// double quotes (with backslash escapes), backslash outside quotes.
// An unclosed quote is no error; "" alone is one empty word.
std::vector<std::string> shellWords(std::string_view text);

} // namespace tamb
