#pragma once

// Background work of diff tabs (loads, re-diffs): the request runs on a
// work queue and its result lands on the main queue, where the model and
// the tab are looked up again, since either may have gone meanwhile.

#include "foundation/Dispatch.h"
#include "git/diff/DiffSyntaxColoring.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "settings/SyntaxTheme.h"

#include <memory>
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

// Runs `work(request)` on `queue`; then, on the main queue behind `main`,
// `land(model, tab, request, result)` with the model and the tab locked
// (each null when gone). Nothing lands once the main queue is gone.
template <class Request, class Work, class Land>
void runDiffWork(DispatchQueue &queue, const std::shared_ptr<DispatchQueue::Handle> &main, std::weak_ptr<AppModel> model,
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
