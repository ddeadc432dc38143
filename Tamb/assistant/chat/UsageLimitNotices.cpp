#include "assistant/chat/UsageLimitNotices.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "assistant/claude/ClaudeErrorClassification.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/model/CodexErrorClassification.h"
#include "foundation/Utf8.h"

namespace tamb {

namespace {

constexpr qsizetype noticeCharacterCap = 200;
// A notice is one short line: a reply whose first bytes already hold more
// characters than a notice may is none, and the rest of it is never read.
constexpr size_t noticeProbeBytes = 16 * 1024;

QString trimmed(std::string_view text)
{
    // QString's white space is Unicode's (no-break and ideographic spaces,
    // line and paragraph separators, NEL), not only ASCII's.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
}

qsizetype characterCount(const QString &text, qsizetype stopAfter)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1 && count <= stopAfter) ++count;
    return count;
}

} // namespace

bool readsAsUsageLimit(std::string_view text, ProviderKind kind)
{
    if (kind != ProviderKind::Codex) return claude_errors::isUsageLimitError(text);
    return codex_errors::isUsageLimitError(text);
}

std::optional<std::string> replyLimitNotice(const std::vector<ContentBlock> &blocks, ProviderKind kind)
{
    if (blocks.empty()) return std::nullopt;
    const auto *last = blocks.back().as<ContentBlock::Text>();
    if (!last) return std::nullopt;
    // The trimmed start of a long text is the start of the trimmed text: it
    // holds no more characters than the whole.
    if (last->text.size() > noticeProbeBytes
        && characterCount(trimmed(utf8PrefixWithin(last->text, noticeProbeBytes)), noticeCharacterCap) > noticeCharacterCap)
        return std::nullopt;
    const QString notice = trimmed(last->text);
    if (characterCount(notice, noticeCharacterCap) > noticeCharacterCap) return std::nullopt;
    if (notice.contains(QChar(u'\n'))) return std::nullopt;
    const std::string text = notice.toStdString();
    if (!readsAsUsageLimit(text, kind)) return std::nullopt;
    return text;
}

std::optional<std::string> messageLimitText(const ChatMessage &message, ProviderKind kind)
{
    if (const auto &failure = message.failure()) {
        if (!failure->isUsageLimit) return std::nullopt;
        return trimmed(failure->text).toStdString();
    }
    return replyLimitNotice(message.content(), kind);
}

bool blocksAreOnlyText(std::string_view text, const std::vector<ContentBlock> &blocks)
{
    const QString wanted = QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_C);
    for (const ContentBlock &block : blocks) {
        const auto *said = block.as<ContentBlock::Text>();
        if (!said) return false;
        const QString saidText = trimmed(said->text);
        if (saidText.isEmpty()) continue;
        if (saidText.normalized(QString::NormalizationForm_C) != wanted) return false;
    }
    return true;
}

} // namespace tamb
