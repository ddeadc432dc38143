// The presenter's Ignore: the linter's disable comment for a diagnostic's
// rule, written into the document as one undo step.

#include "language/presenter/DiagnosticsPresenter.h"

#include "language/DiagnosticIgnore.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QString>

#include <algorithm>

namespace tamb {

namespace {

// lineFeed leaves the switch instead of returning in place, so a value outside the listed cases
// also yields "\n".
std::u16string lineEndingText(wordloom::LineEnding ending)
{
    switch (ending) {
    case wordloom::LineEnding::carriageReturn: return u"\r";
    case wordloom::LineEnding::carriageReturnLineFeed: return u"\r\n";
    case wordloom::LineEnding::lineFeed: break;
    }
    return u"\n";
}

// The ignore edit for a diagnostic shown in `view`, at the start of its span.
std::optional<DiagnosticIgnore::Edit> presenterIgnoreEdit(const DiagnosticsPresenter &presenter, wordloom::TextView *view,
                                                          const Diagnostic &diagnostic)
{
    // The rule id is tested here because it is dereferenced below, and again by applyIgnore for
    // the name of the undo step.
    if (!view || !view->textStorage() || !diagnostic.ruleId) return std::nullopt;
    // The place comes from the span, which moves with edits, and not from the diagnostic's own
    // line and column. A diagnostic without a span cannot be ignored.
    const DiagnosticsPresenter::Span *span = presenter.spanOf(diagnostic);
    if (!span) return std::nullopt;
    const int64_t offset = span->range.location;
    const auto &services = presenter.services;
    const bool html = services.usesHtmlComments && services.usesHtmlComments(offset);
    const auto directive = html ? htmlDisableDirectiveFor(diagnostic) : disableDirectiveFor(diagnostic);
    if (!directive) return std::nullopt;
    // The host's line ending wins. When it gives none, the one detected by the layout manager is
    // used, and without a layout manager "\n".
    std::u16string lineEnding = services.lineEnding ? services.lineEnding() : std::u16string();
    if (lineEnding.empty())
        lineEnding = lineEndingText(view->layoutManager() ? view->layoutManager()->detectedLineEnding() : wordloom::LineEnding::lineFeed);
    std::function<bool(std::ptrdiff_t)> inComment;
    // An unset service leaves the function empty, so "no comment test" stays distinct from "not in
    // a comment".
    if (services.isInComment) inComment = [&services](std::ptrdiff_t at) { return services.isInComment(int64_t(at)); };
    return DiagnosticIgnore::edit(view->textStorage()->string(), std::ptrdiff_t(offset), *diagnostic.ruleId, *directive, lineEnding,
                                  inComment);
}

} // namespace

bool DiagnosticsPresenter::canIgnore(const Diagnostic &diagnostic) const
{
    auto owner = editor();
    // Computes the whole edit and throws it away, so the answer rests on the same conditions
    // applyIgnore starts from.
    return presenterIgnoreEdit(*this, owner ? owner->diagnosticsTextView() : nullptr, diagnostic).has_value();
}

bool DiagnosticsPresenter::applyIgnore(const Diagnostic &diagnostic)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    const auto edit = presenterIgnoreEdit(*this, view, diagnostic);
    if (!edit) return false;
    dismissHover();
    const auto *apply = std::get_if<DiagnosticIgnore::Apply>(&*edit);
    // An edit that is not an Apply writes nothing, yet the request counts as handled: the result
    // is true, with no undo step and no relint.
    if (!apply) return true;
    if (apply->range.end() > view->textStorage()->length()) return false;
    wordloom::WLUndoManager *undo = view->undoManager();
    if (undo) {
        undo->setPendingActionName(u"Ignore " + QString::fromStdString(*diagnostic.ruleId).toStdU16String());
        // Coalescing is broken before and after the replacement, so it merges neither with earlier
        // typing nor with later typing.
        undo->breakCoalescing();
    }
    const wordloom::TextRange range(apply->range.location, apply->range.length);
    view->replaceCharacters(range, apply->text, apply->select.has_value(), false);
    if (undo) undo->breakCoalescing();
    // The view takes the focus only when the edit names a range to select.
    if (apply->select) {
        view->setFocus(Qt::OtherFocusReason);
        view->selectionManager()->setSelectedRange(wordloom::TextRange(apply->select->location, apply->select->length));
        view->scrollSelectionToVisible();
        view->setNeedsDisplay();
    }
    // owner cannot be null here: an edit exists only for a view, and the view came from owner.
    owner->requestSyncRecolor();
    scheduleRelint();
    return true;
}

} // namespace tamb
