#include "syntax/Injections.h"

#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace tamb::syntax {

const char *const kWorkflowExpressionPattern = "\\$\\{\\{(.*?)\\}\\}";
const char *const kTemplatePattern = "<template>.*?</template>";
const char *const kMakeExpansionPattern = "\\$\\([^)]*\\)|\\$\\{[^}]*\\}|\\$[@<^*?+%&|]|\\$\\$";

namespace {

const QRegularExpression &compiled(const char *pattern, bool dotAll)
{
    // Three fixed patterns, each compiled once per process.
    static const QRegularExpression workflow(QString::fromLatin1(kWorkflowExpressionPattern),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression templates(QString::fromLatin1(kTemplatePattern), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression make(QString::fromLatin1(kMakeExpansionPattern));
    if (pattern == kWorkflowExpressionPattern) return workflow;
    if (pattern == kTemplatePattern) return templates;
    if (pattern == kMakeExpansionPattern) return make;
    thread_local QRegularExpression other;
    other = QRegularExpression(QString::fromUtf8(pattern), dotAll ? QRegularExpression::DotMatchesEverythingOption
                                                                  : QRegularExpression::NoPatternOption);
    return other;
}

QString toQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::optional<Injector> makeInjector(std::string_view languageName, const SyntaxTheme &theme)
{
    const wordloom::CodeLanguage *language = wordloom::CodeLanguage::languageNamed(languageName);
    if (!language) return std::nullopt;
    const TSLanguage *grammar = language->grammar();
    if (!grammar) return std::nullopt;
    wordloom::QueryHandle query = loadHighlightsQuery(*language, grammar);
    if (!query) return std::nullopt;
    Injector injector;
    injector.id = language->id;
    injector.parser = std::shared_ptr<TSParser>(ts_parser_new(), ts_parser_delete);
    (void)ts_parser_set_language(injector.parser.get(), grammar);
    injector.language = grammar;
    injector.query = query;
    injector.colorForCapture = captureColorTable(query.get(), theme);
    injector.localsQuery = loadLocalsQuery(*language, grammar);
    return injector;
}

std::u16string blankMatches(std::u16string text, const char *pattern, bool dotMatchesLineBreaks)
{
    const QString subject = toQString(text);
    std::vector<std::pair<qsizetype, qsizetype>> matches;
    QRegularExpressionMatchIterator it = compiled(pattern, dotMatchesLineBreaks).globalMatch(subject);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        matches.emplace_back(match.capturedStart(), match.capturedLength());
    }
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        std::fill(text.begin() + m->first, text.begin() + m->first + m->second, u' ');
    }
    return text;
}

std::u16string injectedText(const TextSource &document, TextRange blockRange,
                            std::optional<wordloom::TreeSitterLanguage> host, const InjectionBlock &block)
{
    std::u16string text = document.clippedSubstring(blockRange);
    if (host == wordloom::TreeSitterLanguage::yaml) return blankMatches(std::move(text), kWorkflowExpressionPattern, true);
    if (host == wordloom::TreeSitterLanguage::make) return blankMatches(std::move(text), kMakeExpansionPattern, false);
    if (block.language == "jsdoc") return expandSingleLineJSDoc(text);
    return text;
}

std::u16string expandSingleLineJSDoc(std::u16string_view text)
{
    std::u16string result(text);
    if (text.substr(0, 3) != u"/**" || text.find(u'\n') != std::u16string_view::npos) return result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u' ') continue;
        const bool afterOpener = i >= 3 && text.substr(i - 3, 3) == u"/**";
        const bool beforeCloser = i + 2 < text.size() && text[i + 1] == u'*' && text[i + 2] == u'/';
        const bool beforeTag = i + 1 < text.size() && text[i + 1] == u'@';
        if (afterOpener || beforeCloser || beforeTag) result[i] = u'\n';
    }
    return result;
}

std::vector<InjectionBlock> nestedInjectionBlocks(std::unordered_map<std::string, std::vector<InjectionBlock>> &memo,
                                                  const std::string &groupKey, wordloom::TreeSitterLanguage groupLanguage,
                                                  const TSTree *groupTree, std::u16string_view groupText,
                                                  const TSLanguage *grammar)
{
    if (auto it = memo.find(groupKey); it != memo.end()) return it->second;
    std::vector<InjectionBlock> blocks;
    wordloom::QueryHandle query = loadInjectionsQuery(groupLanguage, grammar);
    if (query && groupTree) {
        auto predicates = QueryPredicates::forQuery(query);
        U16TextSource text(groupText);
        int contentIndex = -1, languageIndex = -1;
        for (uint32_t i = 0; i < ts_query_capture_count(query.get()); ++i) {
            if (captureName(query.get(), i) == "injection.content") contentIndex = static_cast<int>(i);
            if (captureName(query.get(), i) == "injection.language") languageIndex = static_cast<int>(i);
        }
        TSQueryCursor *cursor = ts_query_cursor_new();
        ts_query_cursor_set_byte_range(cursor, 0, byteOffset(static_cast<int64_t>(groupText.size())));
        ts_query_cursor_exec(cursor, query.get(), ts_tree_root_node(groupTree));
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) {
            if (!predicates->evaluate(match, text, nullptr)) continue;
            std::optional<TextRange> content;
            std::optional<TextRange> languageRange;
            for (uint16_t i = 0; i < match.capture_count; ++i) {
                const int index = static_cast<int>(match.captures[i].index);
                if (index == contentIndex && !content) content = nodeRange(match.captures[i].node);
                if (index == languageIndex && !languageRange) languageRange = nodeRange(match.captures[i].node);
            }
            if (!content) continue;
            std::string language;
            if (auto property = predicates->property(match.pattern_index, "injection.language")) {
                language = *property;
            } else if (languageRange) {
                std::u16string name = text.clippedSubstring(*languageRange);
                language = QString::fromStdU16String(name).toLower().toStdString();
            } else {
                continue;
            }
            blocks.push_back({*content, language});
        }
        ts_query_cursor_delete(cursor);
    }
    memo[groupKey] = blocks;
    return blocks;
}

std::vector<TextRange> documentRanges(TextRange range, const std::vector<CombinedSegment> &segments)
{
    std::vector<TextRange> result;
    for (const CombinedSegment &segment : segments) {
        int64_t lo = std::max<int64_t>(range.location, segment.concatStart);
        int64_t hi = std::min<int64_t>(range.end(), segment.concatStart + segment.length);
        if (lo < hi) {
            result.push_back({static_cast<std::ptrdiff_t>(segment.docStart + lo - segment.concatStart), static_cast<std::ptrdiff_t>(hi - lo)});
        }
    }
    return result;
}

std::vector<TextRange> templateRanges(std::u16string_view text)
{
    std::vector<TextRange> ranges;
    QRegularExpressionMatchIterator it = compiled(kTemplatePattern, true).globalMatch(toQString(text));
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < 0 || match.capturedLength() == 0) continue;
        ranges.push_back({static_cast<std::ptrdiff_t>(match.capturedStart()), static_cast<std::ptrdiff_t>(match.capturedLength())});
    }
    return ranges;
}

bool isCodeFenceContent(std::optional<wordloom::TreeSitterLanguage> host, std::optional<TSNode> node)
{
    if (host != wordloom::TreeSitterLanguage::markdown || !node || ts_node_is_null(*node)) return false;
    return std::string_view(ts_node_type(*node)) == "code_fence_content";
}

} // namespace tamb::syntax
