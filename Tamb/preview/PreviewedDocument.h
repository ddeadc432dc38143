#pragma once

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"

#include <memory>
#include <optional>
#include <string>

namespace tamb {

// The document a preview shows: the tab's live URL through the pane it sits
// in, else the URL the tab keeps; none once the tab is gone.
inline std::optional<std::string> previewedDocument(const std::weak_ptr<EditorTab> &weakTab,
                                                    const std::weak_ptr<EditorPane> &weakPane)
{
    const auto tab = weakTab.lock();
    const auto pane = weakPane.lock();
    std::optional<std::string> url = tab && pane ? pane->urlForTab(*tab) : std::nullopt;
    if (!url && tab) url = tab->url;
    return url;
}

} // namespace tamb
