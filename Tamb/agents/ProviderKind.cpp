/*
 * Maps each provider kind to its stored raw value and its two display titles, and finds the kind
 * for a raw value among allProviderKinds. A new kind needs a case in the switch and an entry in
 * both that array and kTitles.
 */
#include "agents/ProviderKind.h"
#include "agents/ProviderTitles.h"
#include "foundation/RawValues.h"

namespace tamb {

std::string_view rawValue(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::Claude: return "claude";
    case ProviderKind::ClaudeCodeStreaming: return "claudeCodeStreaming";
    case ProviderKind::Codex: return "codex";
    }
    // Reached only by a value outside the enum; the answer is the raw value of
    // kDefaultProviderKind.
    return "claudeCodeStreaming";
}

std::optional<ProviderKind> providerKindFromRaw(std::string_view raw)
{
    return memberForRaw(allProviderKinds, raw);
}

namespace {

struct Titles {
    ProviderKind kind;
    const char *title;
    const char *shortTitle;
};

constexpr Titles kTitles[] = {
    {ProviderKind::Claude, "Claude API", "Claude API"},
    {ProviderKind::ClaudeCodeStreaming, "Claude Code", "Claude"},
    {ProviderKind::Codex, "Codex", "Codex"},
};

const Titles &titlesOf(ProviderKind provider)
{
    for (const Titles &titles : kTitles)
        if (titles.kind == provider) return titles;
    // Index 1 is the ClaudeCodeStreaming row, so this fallback depends on the order of the table.
    return kTitles[1];
}

} // namespace

const char *providerTitle(ProviderKind provider)
{
    return titlesOf(provider).title;
}

const char *providerShortTitle(ProviderKind provider)
{
    return titlesOf(provider).shortTitle;
}

} // namespace tamb
