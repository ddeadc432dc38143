// The hover card's sources besides diagnostics and the server's word: lint
// disable comments, workflow files and manifest dependencies.

#include "language/presenter/DiagnosticsPresenter.h"

#include "editor/model/EditorPane.h"
#include "foundation/Dispatch.h"
#include "language/GitHubActionsDocs.h"
#include "language/GitHubActionsHover.h"
#include "language/LintRuleURL.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <algorithm>

namespace tamb {

std::string DiagnosticsPresenter::directiveHoverText(const LintDisableDirective::Match &directive, const std::vector<Span> &spans)
{
    std::vector<std::string> lines = {"**" + directive.source + "** disable directive"};
    for (const std::string &rule : directive.rules) {
        const auto first = std::find_if(spans.begin(), spans.end(), [&](const Span &span) { return span.diagnostic.ruleId == rule; });
        std::optional<std::string> link;
        if (first != spans.end() && first->diagnostic.codeHref) link = first->diagnostic.codeHref;
        else link = lintRuleURL(directive.source, rule);
        lines.push_back(link ? "[" + rule + "](" + *link + ")" : "`" + rule + "`");
    }
    if (directive.rules.empty()) lines.push_back("Disables *all* rules on this line.");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "  \n" : "") + lines[i];
    return text;
}

std::optional<DiagnosticsPresenter::TextHover> DiagnosticsPresenter::directiveHover(int64_t offset, QPointF point)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    // Only a directive inside a comment counts; without the syntax tree's
    // word on comments there is no directive hover.
    if (!view || !view->textStorage() || !view->layoutManager() || !services.isInComment) return std::nullopt;
    const auto line = view->layoutManager()->textLineForOffset(offset);
    if (!line) return std::nullopt;
    // Only the hovered line is read, and of a long line only the stretch
    // around the pointer (a directive is a short comment): the pointer
    // moves often, and a line may hold millions of characters.
    constexpr int64_t kDirectiveReach = 2048;
    const wordloom::TextRange window = wordloom::TextRange::fromBounds(std::max(line->range.location, offset - kDirectiveReach),
                                                                       std::min(line->range.end(), offset + kDirectiveReach));
    const std::u16string lineText = view->textStorage()->substring(window);
    auto directive = LintDisableDirective::directiveAt(lineText, std::ptrdiff_t(offset - window.location));
    if (!directive || !services.isInComment(offset)) return std::nullopt;
    directive->range.location += window.location;
    directive->listEnd += window.location;
    const wordloom::TextRange range(directive->range.location, directive->range.length);
    const auto anchor = anchorFor(range, point);
    if (!anchor) return std::nullopt;
    return TextHover{directiveHoverText(*directive, diagnosticSpans), range, *anchor};
}

std::optional<DiagnosticsPresenter::TextHover> DiagnosticsPresenter::workflowHover(int64_t offset, QPointF point)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    const auto url = documentURL();
    const auto kind = GitHubActions::kind(url ? std::optional<std::string_view>(*url) : std::nullopt);
    const GitHubActionsDocs *docs = kind ? GitHubActionsDocs::shared() : nullptr;
    if (!view || !view->textStorage() || !docs || owner->diagnosticsLanguage() != std::optional<std::string>("yaml") ||
        !services.syncedSyntaxRoot)
        return std::nullopt;
    // The tree must be the one of the text as it is now. The hover reads
    // the workflow's top mapping and the keys down to the offset: a tree of
    // a window of a long text serves when it holds the text up to there.
    const auto root = services.syncedSyntaxRoot(wordloom::TextRange(0, offset + 1));
    if (!root) return std::nullopt;
    const std::u16string text = view->textStorage()->string();
    const auto hit = GitHubActions::hit(std::ptrdiff_t(offset), *root, text);
    if (!hit) return std::nullopt;
    const wordloom::TextRange range(hit->range.location, hit->range.length);
    const auto anchor = anchorFor(range, point);
    if (!anchor) return std::nullopt;
    if (!actionsMemo || actionsMemo->url != *url || actionsMemo->hit != *hit) {
        const GitHubActions::LocalActionLookup lookup = [path = *url](std::string_view uses) {
            return GitHubActions::localAction(uses, path);
        };
        auto markdown = GitHubActions::hover(*hit, *kind, GitHubActions::HoverTree{*root, text}, lookup, *docs);
        actionsMemo = ActionsMemo{*url, *hit, std::move(markdown)};
    }
    if (!actionsMemo->markdown) return std::nullopt;
    return TextHover{*actionsMemo->markdown, range, *anchor};
}

std::optional<DiagnosticsPresenter::DependencyHover> DiagnosticsPresenter::dependencyHover(int64_t offset, QPointF point)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    const auto url = documentURL();
    const auto kind = detectManifestKind(url ? std::optional<std::string_view>(*url) : std::nullopt);
    if (!view || !view->textStorage() || !kind) return std::nullopt;
    const int64_t length = int64_t(view->textStorage()->length());
    if (length >= ManifestDependency::maxScanBytes || offset < 0 || offset >= length) return std::nullopt;
    const std::u16string text = view->textStorage()->string();
    const auto entry = *kind == ManifestKind::npm ? ManifestDependency::packageJSONDependency(std::ptrdiff_t(offset), text)
                                                   : ManifestDependency::gemDependency(std::ptrdiff_t(offset), text);
    if (!entry) return std::nullopt;
    // A dependency written in a comment (of a Gemfile) is none.
    if (services.isInComment && services.isInComment(entry->range.location)) return std::nullopt;
    const wordloom::TextRange range(entry->range.location, entry->range.length);
    const auto anchor = anchorFor(range, point);
    if (!anchor) return std::nullopt;

    const std::string key = rawValue(*kind) + "/" + entry->name;
    if (const auto cached = dependencyCache.find(key); cached != dependencyCache.end()) return DependencyHover{cached->second, range, *anchor};
    DependencyDetails placeholder;
    placeholder.kind = *kind;
    placeholder.name = entry->name;
    if (!dependencyLookups.count(key)) {
        dependencyLookups.insert(key);
        std::optional<std::string> root;
        if (services.workspaceRoot) root = services.workspaceRoot();
        else if (auto model = m_model.lock()) root = model->workspaceRoot();
        std::weak_ptr<DiagnosticsPresenter *> alive = m_alive;
        // Blocking file reads: off the main thread, with copies only.
        computeQueue().async([alive, key, kind = *kind, name = entry->name, manifest = *url, root] {
            DependencyDetails details = DependencyLookup::lookup(kind, name, manifest, root);
            mainQueue().async([alive, key, details = std::move(details)]() mutable {
                auto strong = alive.lock();
                if (strong && *strong) (*strong)->dependencyLookedUp(key, std::move(details));
            });
        });
    }
    return DependencyHover{placeholder, range, *anchor};
}

void DiagnosticsPresenter::dependencyLookedUp(const std::string &key, DependencyDetails details)
{
    dependencyLookups.erase(key);
    dependencyCache[key] = details;
    // The card takes the details when it still shows that dependency.
    if (hoverDependency && hoverDependency->kind == details.kind && hoverDependency->name == details.name) {
        hoverDependency = std::move(details);
        showHover();
    }
}

} // namespace tamb
