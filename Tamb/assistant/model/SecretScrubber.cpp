#include "assistant/model/SecretScrubber.h"

#include <functional>

namespace tamb {
namespace {

// The published beginnings of the credential formats.
constexpr std::string_view kAPIKeyPrefix = "sk-";
constexpr std::string_view kAnthropicInfix = "ant-";
constexpr std::string_view kJWTStart = "eyJ";       // base64url of `{"`
constexpr std::string_view kRefreshPrefix = "rt.";

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isWordCharacter(char c)
{
    // Bytes of multi-byte UTF-8 sequences belong to letters far more often
    // than not; treat them as word characters, as a Unicode \b would.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

size_t tokenRun(std::string_view text, size_t from)
{
    size_t end = from;
    while (end < text.size() && isTokenCharacter(text[end])) ++end;
    return end - from;
}

// A matcher answers the length of a match starting at `at`, or 0.
using Matcher = std::function<size_t(std::string_view, size_t)>;

std::string replaceAll(std::string_view text, const Matcher &match, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = match(text, i);
        if (length > 0) {
            out += replacement;
            i += length;
        } else {
            out += text[i++];
        }
    }
    return out;
}

size_t matchAnthropicKey(std::string_view text, size_t at)
{
    if (text.substr(at, 3) != kAPIKeyPrefix || text.substr(at + 3, 4) != kAnthropicInfix) return 0;
    const size_t run = tokenRun(text, at + 7);
    return run >= 8 ? 7 + run : 0;
}

size_t matchOpenAIKey(std::string_view text, size_t at)
{
    if (text.substr(at, 3) != kAPIKeyPrefix) return 0;
    // The optional project infix is itself made of token characters, so the
    // greedy run after the prefix covers both forms.
    const size_t run = tokenRun(text, at + 3);
    return run >= 16 ? 3 + run : 0;
}

size_t matchJWT(std::string_view text, size_t at)
{
    if (text.substr(at, 3) != kJWTStart) return 0;
    size_t position = at + 3;
    for (int segment = 0; segment < 3; ++segment) {
        if (segment > 0) {
            if (position >= text.size() || text[position] != '.') return 0;
            ++position;
        }
        const size_t run = tokenRun(text, position);
        if (run < 10) return 0;
        position += run;
    }
    return position - at;
}

size_t matchRefreshToken(std::string_view text, size_t at)
{
    if (at > 0 && isWordCharacter(text[at - 1])) return 0;
    if (text.substr(at, 3) != kRefreshPrefix) return 0;
    size_t position = at + 3;
    const size_t digitsStart = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
    if (position == digitsStart || position >= text.size() || text[position] != '.') return 0;
    ++position;
    const size_t run = tokenRun(text, position);
    return run >= 16 ? position + run - at : 0;
}

} // namespace

bool mayHoldSecrets(std::string_view text)
{
    return text.find(kAPIKeyPrefix) != std::string_view::npos || text.find(kJWTStart) != std::string_view::npos
        || text.find(kRefreshPrefix) != std::string_view::npos;
}

std::string scrubSecrets(std::string_view text)
{
    if (!mayHoldSecrets(text)) return std::string(text);
    std::string result = replaceAll(text, matchAnthropicKey, "sk-ant-[redacted]");
    result = replaceAll(result, matchOpenAIKey, "sk-[redacted]");
    result = replaceAll(result, matchJWT, "[redacted token]");
    result = replaceAll(result, matchRefreshToken, "rt.[redacted]");
    return result;
}

} // namespace tamb
