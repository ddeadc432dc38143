/*
 * Splits a command template into words with a small state machine, then fills the working
 * directory into the finished words. The splitter takes one UTF-8 sequence at a time and carries
 * the current word, the open quote and a pending backslash from step to step. Because filling
 * comes after splitting, blanks and quotes in the directory are not read as syntax.
 */
#include "agents/AgentRunner.h"

#include <cstdint>

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

bool AgentRunner::isEmpty() const { return trimmed(command, WhiteSpace::Unicode).empty(); }

std::vector<std::string> AgentRunner::commandWords(const std::optional<std::string> &workingDirectory) const
{
    const std::string directory = workingDirectory ? *workingDirectory : std::string("/");
    std::vector<std::string> words = shellWords(command);
    for (std::string &word : words) {
        size_t at = 0;
        while ((at = word.find("{cwd}", at)) != std::string::npos) {
            word.replace(at, 5, directory);
            // Resumes behind the inserted path, so a directory that itself contains the
            // placeholder is not expanded again.
            at += directory.size();
        }
    }
    return words;
}

std::vector<std::string> shellWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word: a "" b gives three words, while a run of blanks
    // adds none.
    bool started = false;
    char quote = 0;
    bool escapePending = false;
    for (size_t i = 0; i < text.size();) {
        // Ill-formed bytes stay in the word as they are; they are no blank
        // and no quote.
        const std::string_view ch = text.substr(i, utf8SequenceAt(text, i).length);
        i += ch.size();
        // The quotes and the escape are ASCII; a blank may be any Unicode one.
        const char c = ch.size() == 1 ? ch[0] : 0;
        if (escapePending) {
            word.append(ch);
            escapePending = false;
            continue;
        }
        if (c == '\\' && quote != '\'') {
            escapePending = true;
            started = true;
            continue;
        }
        if (quote) {
            if (c == quote) quote = 0;
            else word.append(ch);
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            started = true;
            continue;
        }
        if (trimmed(ch, WhiteSpace::Unicode).empty()) {
            if (!word.empty() || started) words.push_back(word);
            word.clear();
            started = false;
            continue;
        }
        word.append(ch);
    }
    if (!word.empty() || started) words.push_back(word);
    return words;
}

} // namespace tamb
