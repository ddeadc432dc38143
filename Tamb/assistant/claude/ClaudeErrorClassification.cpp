/*
 * Sorts an agent's error text into kinds by its wording, sharing no state but two compiled
 * patterns. The yes/no checks lower-case the text and look for either one phrase that settles it
 * or a general word together with a more telling one. The version check runs the patterns over the
 * text as it came and reads the numbers out of it.
 */
#include "assistant/claude/ClaudeErrorClassification.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <array>
#include <string>

namespace tamb::claude_errors {
namespace {

// The length is passed because a string_view need not end in a zero byte.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Unicode lower-casing, as the agent's messages may hold any script; the
// phrases themselves are ASCII.
std::string lowered(std::string_view text)
{
    return fromUtf8(text).toLower().toStdString();
}

// Phrases must be given in lower case: the callers pass lowered text, so a capital would never
// match.
bool containsAny(const std::string &text, std::initializer_list<std::string_view> phrases)
{
    for (std::string_view phrase : phrases)
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}

bool contains(const std::string &text, std::string_view phrase)
{
    return text.find(phrase) != std::string::npos;
}

// Built once for the life of the process. Unicode classes, as the agent's
// own tooling matches them.
const std::array<QRegularExpression, 2> &requiredVersionPatterns()
{
    static const std::array<QRegularExpression, 2> patterns = [] {
        const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
        std::array<QRegularExpression, 2> built{
            QRegularExpression(QStringLiteral(R"(v?(\d+(?:\.\d+)+)\s+or\s+(?:newer|later|higher)\s+is\s+required)"), options),
            QRegularExpression(QStringLiteral(R"(requires?\s+(?:[A-Za-z][\w.-]*\s+){0,3}v?(\d+(?:\.\d+)+)\s+or\s+(?:newer|later|higher))"),
                               options),
        };
        // Compiles here, inside the one-time initialisation, rather than during the first match.
        for (QRegularExpression &pattern : built) pattern.optimize();
        return built;
    }();
    return patterns;
}

} // namespace

bool isAuthenticationError(std::string_view text)
{
    const std::string lower = lowered(text);
    if (containsAny(lower, {"failed to authenticate", "authentication failed", "authentication_error", "invalid api key", "run /login",
                            "run `claude login`"}))
        return true;
    // "oauth" alone proves nothing, so a second word must appear, in either order: "OAuth token
    // has expired" passes, "session expired" does not.
    return contains(lower, "oauth") && containsAny(lower, {"expired", "revoked", "could not be refreshed"});
}

bool isUsageLimitError(std::string_view text)
{
    const std::string lower = lowered(text);
    if (contains(lower, "usage limit reached")) return true;
    return contains(lower, "limit") && containsAny(lower, {"hit your", "reached your"});
}

bool isMissingConversationError(std::string_view text)
{
    const std::string lower = lowered(text);
    if (containsAny(lower, {"no conversation found", "no such session"})) return true;
    return contains(lower, "session") && containsAny(lower, {"not found", "does not exist"});
}

std::optional<OutdatedAgentVersions> outdatedAgentVersions(std::string_view text)
{
    const QString whole = fromUtf8(text);
    if (!whole.contains(QStringLiteral("claude"), Qt::CaseInsensitive)) return std::nullopt;
    // The first pattern that gives a readable version wins. "Claude 1.0.20 found, 2.1.0 or newer
    // is required" captures 2.1.0, and the text before it still holds 1.0.20.
    for (const QRegularExpression &pattern : requiredVersionPatterns()) {
        const QRegularExpressionMatch match = pattern.match(whole);
        if (!match.hasMatch()) continue;
        const std::optional<CLIVersion> required = CLIVersion::read(match.captured(1).toStdString());
        if (!required) continue;
        // The match position counts UTF-16 units, so the cut is made on the QString and not on the
        // UTF-8 input.
        const std::string before = whole.left(match.capturedStart(1)).toStdString();
        return OutdatedAgentVersions{CLIVersion::scan(before), *required};
    }
    return std::nullopt;
}

} // namespace tamb::claude_errors
