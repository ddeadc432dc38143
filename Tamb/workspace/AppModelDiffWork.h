#pragma once

// Background work of diff tabs (loads, re-diffs): the request runs on a
// work queue and its result lands on the main queue, where the model and
// the tab are looked up again, since either may have gone meanwhile.

#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "git/GitRepository.h"
#include "git/diff/DiffComparison.h"
#include "git/diff/DiffSyntaxColoring.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "look/palette/SyntaxTheme.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tamb {

class AppModel;
class EditorTab;

// What a diff is coloured for: the appearance, its syntax theme, and the
// token stored colourings are checked against.
struct DiffAppearance {
    bool dark = false;
    SyntaxTheme theme;
    std::string themeToken;
};

inline DiffAppearance diffAppearance(bool dark, const DefaultsStore &defaults)
{
    return {dark, SyntaxTheme::current(dark), DiffSyntaxColoring::themeToken(defaults, dark)};
}

// The stamp of the index a diff's base is read from when its base is the
// index (the unstaged side of a staging diff); nothing for any other base.
// Blocking: a look at the index file.
inline std::optional<FileStamp> diffBaseIndexStamp(const DiffSpec &compared)
{
    const auto *side = compared.base.as<DiffBase::Side>();
    if (!compared.base.as<DiffBase::Staging>() && !(side && side->side == StagingSide::Unstaged)) return std::nullopt;
    const std::optional<GitRepositoryLocation> file = enclosingGitRepository(compared.url);
    return file ? indexStamp(file->root) : std::nullopt;
}

// A first colouring of a document: its shown rows, line by line, for the
// appearance (the whole-file colouring comes later). Off the main thread.
inline DiffSyntaxColoring::Precomputed diffRowColouring(const DiffDocument &document, const std::string &url, bool dark,
                                                       const std::string &themeToken, const SyntaxTheme &theme)
{
    DiffSyntaxColoring::Precomputed colouring;
    colouring.tag = DiffSyntaxColoring::Precomputed::tagFor(document);
    colouring.quality = DiffSyntaxColoring::Precomputed::Quality::Rows;
    colouring.dark = dark;
    colouring.themeToken = themeToken;
    colouring.spans = DiffSyntaxColoring::rowSpans(document, url, theme);
    return colouring;
}

// Both whole texts of a document coloured: the old side taken over from
// `reusedOld` when given, the new side through `incremental` (updated, or
// made); the shown rows instead when the rows do not sit on the texts, the
// incremental colouring then dropped. Marked whole-file either way: such a
// colouring is never upgraded again. `oldSide` receives the old side's
// colouring when it came from the whole text. Off the main thread.
inline DiffSyntaxColoring::Precomputed diffWholeFileColouring(const DiffDocument &document, const std::string &url,
                                                             const DiffAppearance &appearance,
                                                             const DiffSyntaxColoring::LineSpans *reusedOld,
                                                             DiffSyntaxColoring::IncrementalHighlighter &incremental,
                                                             std::optional<DiffSyntaxColoring::LineSpans> *oldSide = nullptr)
{
    std::optional<DiffSyntaxColoring::SideSpans> spans;
    if (document.sides)
        spans = DiffSyntaxColoring::wholeFileSpans(document, *document.sides, url, appearance.theme, appearance.themeToken,
                                                   appearance.dark, reusedOld, incremental);
    if (spans) {
        if (oldSide) *oldSide = spans->oldSide;
    } else {
        incremental.reset();
        spans = DiffSyntaxColoring::rowSpans(document, url, appearance.theme);
    }
    DiffSyntaxColoring::Precomputed colouring;
    colouring.tag = DiffSyntaxColoring::Precomputed::tagFor(document);
    colouring.quality = DiffSyntaxColoring::Precomputed::Quality::WholeFile;
    colouring.dark = appearance.dark;
    colouring.themeToken = appearance.themeToken;
    colouring.spans = std::move(*spans);
    return colouring;
}

// Runs `work(request)` on `queue`; then, on the main queue behind `main`,
// `land(model, tab, request, result)` with the model and the tab locked
// (each null when gone). Nothing lands once the main queue is gone.
template <class Owner, class Request, class Work, class Land>
void runDiffWork(DispatchQueue &queue, const std::shared_ptr<DispatchQueue::Handle> &main, std::weak_ptr<Owner> model,
                 std::weak_ptr<EditorTab> tab, Request request, Work work, Land land)
{
    queue.async([main, model = std::move(model), tab = std::move(tab), request = std::move(request), work = std::move(work),
                 land = std::move(land)]() mutable {
        auto result = work(request);
        DispatchQueue::asyncIfAlive(main, [model = std::move(model), tab = std::move(tab), request = std::move(request),
                                           result = std::move(result), land = std::move(land)]() mutable {
            land(model.lock(), tab.lock(), request, std::move(result));
        });
    });
}

} // namespace tamb
