#include "agents/AgentRunner.h"

#include <cstdint>

namespace tamb {
namespace {

// Decodes one UTF-8 sequence at `i`; malformed bytes come through one at a
// time so nothing is lost.
std::string_view nextCharacter(std::string_view text, size_t i, char32_t &codePoint)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    codePoint = byte;
    if (byte >= 0xC0 && byte < 0xE0) length = 2, codePoint = byte & 0x1F;
    else if (byte >= 0xE0 && byte < 0xF0) length = 3, codePoint = byte & 0x0F;
    else if (byte >= 0xF0 && byte < 0xF8) length = 4, codePoint = byte & 0x07;
    if (length > 1) {
        if (i + length > text.size()) return text.substr(i, 1);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                codePoint = byte;
                return text.substr(i, 1);
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
    }
    return text.substr(i, length);
}

bool isUnicodeWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

} // namespace

bool AgentRunner::isEmpty() const
{
    for (size_t i = 0; i < command.size();) {
        char32_t c;
        const auto ch = nextCharacter(command, i, c);
        if (!isUnicodeWhiteSpace(c)) return false;
        i += ch.size();
    }
    return true;
}

std::vector<std::string> AgentRunner::commandWords(const std::optional<std::string> &workingDirectory) const
{
    const std::string directory = workingDirectory ? *workingDirectory : std::string("/");
    std::vector<std::string> words = shellWords(command);
    for (std::string &word : words) {
        size_t at = 0;
        while ((at = word.find("{cwd}", at)) != std::string::npos) {
            word.replace(at, 5, directory);
            at += directory.size();
        }
    }
    return words;
}

JSONValue AgentRunner::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["command"] = command;
    return json;
}

Result<AgentRunner> AgentRunner::fromJSON(const JSONValue &json)
{
    auto text = json.string("command");
    if (!text) return Error("The runner has no \"command\".");
    return AgentRunner{*text};
}

std::vector<std::string> shellWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    bool started = false;
    char quote = 0;
    bool escapePending = false;
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        const std::string_view ch = nextCharacter(text, i, c);
        i += ch.size();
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
            if (c == static_cast<char32_t>(quote)) quote = 0;
            else word.append(ch);
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = static_cast<char>(c);
            started = true;
            continue;
        }
        if (isUnicodeWhiteSpace(c)) {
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
