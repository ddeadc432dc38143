/*
 * Gives a skill its list key, its chat text and its stored JSON form, and reads the key-value
 * header at the top of a skill file. The two JSON directions must agree: fromJSON refuses a record
 * whose scope or provider text it cannot map back. Header reading is a pipeline: readHead takes a
 * bounded piece of a regular file, which is checked as UTF-8, split into UTF-16 lines, then
 * trimmed and unquoted into pairs. Nothing is kept between calls.
 */
#include "assistant/config/SkillCatalog.h"
#include "foundation/RawValues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "assistant/config/FileURL.h"
#include "assistant/config/Skill.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

// These words go into stored records through toJSON, so renaming one makes fromJSON reject records
// written before.
std::string_view rawValue(Skill::Scope scope)
{
    switch (scope) {
    case Skill::Scope::Project: return "project";
    case Skill::Scope::Personal: return "personal";
    case Skill::Scope::Plugin: return "plugin";
    case Skill::Scope::System: return "system";
    }
    return "system";
}

std::string_view rawValue(Skill::ScopeGroup group)
{
    return group == Skill::ScopeGroup::Workspace ? "workspace" : "global";
}

// The list is spelled out by hand: a scope added to the enumeration but not here could be written
// by toJSON and not read back.
std::optional<Skill::Scope> skillScopeFromRaw(std::string_view raw)
{
    return memberForRaw({Skill::Scope::Project, Skill::Scope::Personal, Skill::Scope::Plugin, Skill::Scope::System}, raw);
}

std::string Skill::id() const
{
    // The provider decides, not the scope: "workspace:deploy" without one, and "-" stands in for a
    // missing account so that the key keeps its three parts.
    if (!provider) return "workspace:" + name;
    return std::string(rawValue(*provider)) + ":" + accountID.value_or("-") + ":" + name;
}

std::string Skill::invocation(ProviderKind chatProvider) const
{
    // The skill's own provider wins over the chat's. A Codex skill "deploy" without a prompt gives
    // "$deploy", while a Claude one gives "/deploy" and ignores any prompt.
    if (provider.value_or(chatProvider) == ProviderKind::Codex) return prompt ? *prompt : "$" + name;
    return "/" + name;
}

std::string Skill::shortName() const
{
    const size_t colon = name.find(':');
    // Cuts at the first colon, so "a:b:c" gives "b:c"; a name that ends in its first colon, such
    // as "fmt:", stays whole rather than becoming empty.
    if (colon == std::string::npos || colon + 1 >= name.size()) return name;
    return name.substr(colon + 1);
}

JSONValue Skill::toJSON() const
{
    JSONValue out = JSONValue::object({{"name", name}, {"scope", std::string(rawValue(scope))}});
    // Absent members are left out instead of written as null, because fromJSON takes a missing key
    // as none but a non-text value as an error.
    if (description) out["description"] = *description;
    if (url) out["url"] = fileURLText(*url);
    if (provider) out["provider"] = std::string(rawValue(*provider));
    if (accountID) out["accountID"] = *accountID;
    if (prompt) out["prompt"] = *prompt;
    if (inlineInstructions) out["inlineInstructions"] = *inlineInstructions;
    if (inlineArgumentLabel) out["inlineArgumentLabel"] = *inlineArgumentLabel;
    return out;
}

std::optional<Skill> Skill::fromJSON(const JSONValue &json)
{
    if (!json.isObject()) return std::nullopt;
    Skill skill;
    auto name = json.string("name");
    auto scope = json.string("scope");
    if (!name || !scope) return std::nullopt;
    skill.name = *name;
    auto readScope = skillScopeFromRaw(*scope);
    if (!readScope) return std::nullopt;
    skill.scope = *readScope;
    // An optional member of the wrong type makes the record unreadable.
    const auto optionalText = [&](std::string_view key, std::optional<std::string> &into) {
        const JSONValue *value = json.find(key);
        if (!value) return true;
        into = value->asString();
        return into.has_value();
    };
    std::optional<std::string> url, provider;
    if (!optionalText("description", skill.description) || !optionalText("url", url) || !optionalText("provider", provider)
        || !optionalText("accountID", skill.accountID) || !optionalText("prompt", skill.prompt)
        || !optionalText("inlineInstructions", skill.inlineInstructions) || !optionalText("inlineArgumentLabel", skill.inlineArgumentLabel))
        return std::nullopt;
    // In memory the url is a plain path and in JSON a file URL; text that does not convert back
    // drops the whole record.
    if (url) {
        skill.url = pathFromFileURL(*url);
        if (!skill.url) return std::nullopt;
    }
    if (provider) {
        skill.provider = providerKindFromRaw(*provider);
        if (!skill.provider) return std::nullopt;
    }
    return skill;
}

std::ostream &operator<<(std::ostream &out, const Skill &skill)
{
    out << "Skill(" << skill.name << ", " << rawValue(skill.scope);
    if (skill.description) out << ", \"" << *skill.description << "\"";
    if (skill.url) out << ", " << *skill.url;
    if (skill.provider) out << ", " << rawValue(*skill.provider);
    if (skill.accountID) out << ", account " << *skill.accountID;
    if (skill.prompt) out << ", prompt \"" << *skill.prompt << "\"";
    if (skill.inlineArgumentLabel) out << ", inline \"" << *skill.inlineArgumentLabel << "\"";
    return out << ")";
}

namespace {

constexpr size_t kFrontMatterBytes = 8192;

// The first bytes of a regular file; nothing for anything else (a FIFO
// would block, a folder has no text).
std::optional<std::string> readHead(const std::string &path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; the type is then checked
    // on the open descriptor, so the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(kFrontMatterBytes, '\0');
    size_t filled = 0;
    // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
    // ends. An error other than an interruption keeps what was read so far.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += size_t(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

bool isFrontMatterSpace(char16_t c)
{
    // The tab and the space separators; line breaks split lines instead.
    return c == u'\t' || c == u' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// A CR LF pair counts as two breaks and leaves an empty line between, which frontMatter skips.
bool isFrontMatterBreak(char16_t c) { return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029; }

std::u16string_view frontMatterTrimmed(std::u16string_view text)
{
    while (!text.empty() && isFrontMatterSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isFrontMatterSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::u16string_view unquoted(std::u16string_view value)
{
    // Takes off one matching pair of quotes. The size check keeps a lone quote character as it is,
    // since it would match itself.
    if (value.size() > 1 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::map<std::string, std::string> SkillCatalog::frontMatter(const std::string &path)
{
    std::map<std::string, std::string> pairs;
    const std::optional<std::string> head = readHead(path);
    // A head cut inside a character is no text at all.
    if (!head || !isValidUtf8(*head)) return pairs;
    const std::u16string text = utf16FromUtf8(*head);
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    // Running one step past the last character closes the final line, which may have no break
    // after it. The lines are views into `text`, which must outlive them.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isFrontMatterBreak(text[i])) {
            lines.push_back(std::u16string_view(text).substr(start, i - start));
            start = i + 1;
        }
    }
    if (lines.empty() || frontMatterTrimmed(lines.front()) != u"---") return pairs;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::u16string_view line = lines[i];
        if (frontMatterTrimmed(line) == u"---") break;
        // An indented line continues a value, which is not read.
        if (line.empty() || isFrontMatterSpace(line.front())) continue;
        // Splits at the first colon, so "description: Note: short" keeps "Note: short" as its
        // value.
        const size_t colon = line.find(u':');
        if (colon == std::u16string_view::npos) continue;
        const std::u16string_view key = frontMatterTrimmed(line.substr(0, colon));
        const std::u16string_view value = unquoted(frontMatterTrimmed(line.substr(colon + 1)));
        if (key.empty() || value.empty()) continue;
        // A key that appears twice keeps its later value.
        pairs[utf8FromUtf16(key)] = utf8FromUtf16(value);
    }
    return pairs;
}

} // namespace tamb
