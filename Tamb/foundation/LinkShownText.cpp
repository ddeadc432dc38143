#include "foundation/LinkShownText.h"

#include "foundation/AsciiCase.h"
#include "foundation/PercentEncoding.h"
#include "foundation/WhiteSpace.h"

#include <array>

namespace tamb {

namespace {

bool hasSpace(std::string_view text)
{
    for (const char c : text)
        if (isWhiteSpace(char32_t(static_cast<unsigned char>(c)), WhiteSpace::Ascii)) return true;
    return false;
}

bool startsWithFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && asciiLowercased(text.substr(0, prefix.size())) == prefix;
}

// The file a target names, as a path: a file: address's (host-less or
// localhost) or a plain path's; none for an address of another scheme.
std::optional<std::string> targetFile(std::string_view target)
{
    if (startsWithFolded(target, "file://")) {
        std::string_view rest = target.substr(7);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(slash);
        rest = rest.substr(0, rest.find_first_of("?#"));
        return percentDecoded(rest);
    }
    for (const char c : target) {
        if (c == ':') return std::nullopt; // another scheme
        if (c == '/' || c == '.') break;
    }
    return std::string(target.substr(0, target.find_first_of("?#")));
}

// A text that reads as a file's path or name: no space, no scheme, and a
// name with an extension or a folder in it.
bool readsAsFile(std::string_view text)
{
    if (text.empty() || hasSpace(text) || text.find("://") != std::string_view::npos) return false;
    const size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return slash != std::string_view::npos || (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size());
}

} // namespace

std::optional<std::string> addressInLinkText(std::string_view text)
{
    const std::string_view shown = trimmed(text, WhiteSpace::Ascii);
    if (shown.empty() || hasSpace(shown)) return std::nullopt;
    static const std::array<std::string_view, 4> schemes = {"https://", "http://", "ftp://", "mailto:"};
    for (const std::string_view scheme : schemes)
        if (startsWithFolded(shown, scheme) && shown.size() > scheme.size()) return std::string(shown);
    return std::nullopt;
}

std::string linkOpensTarget(std::string_view target, std::string_view text, bool fileNames)
{
    if (const auto address = addressInLinkText(text)) return *address == target ? std::string(target) : *address;
    const std::string_view shown = trimmed(text, WhiteSpace::Ascii);
    if (!fileNames || !readsAsFile(shown)) return std::string(target);
    const std::optional<std::string> file = targetFile(target);
    if (!file) return std::string(target);
    // The target is that file when it ends with the text, a whole name or
    // folder at a time ("/home/me/proj/README.md" for "README.md").
    std::string_view named = shown;
    while (named.starts_with("./")) named.remove_prefix(2);
    const bool same = *file == named || (file->size() > named.size() && file->ends_with(named) && (*file)[file->size() - named.size() - 1] == '/');
    return same ? std::string(target) : std::string(shown);
}

} // namespace tamb
