/*
 * Puts markdown into a real, shown widget and finds points in it by scanning, so that tests can
 * aim the mouse without knowing where the glyphs fall. The constructor sets the recorder before
 * the view gets its prose, and the finders then ask that same view.
 */
#pragma once

// A shown link text view over a piece of markdown, for tests: the links it
// opens are recorded.

#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamb {

struct LinkRig {
    std::shared_ptr<AssistantOpenActions> open = std::make_shared<AssistantOpenActions>();
    std::vector<std::pair<std::string, OpenLanding>> opened;
    std::unique_ptr<LinkTextView> view = std::make_unique<LinkTextView>();

    explicit LinkRig(const std::string &text)
    {
        // The callback keeps this rig's address, so a rig must stay where it was built.
        open->openLink = [this](const std::string &href, OpenLanding landing) { opened.emplace_back(href, landing); };
        BlockViewContext context;
        context.open = open;
        MarkdownProse::Fields fields;
        fields.text = text;
        view->setProse(std::make_unique<MarkdownProse>(std::move(fields), context), open);
        view->prose()->height(560);
        view->resize(600, 200);
        view->show();
    }
    // The first point (left to right, top to bottom) where `wanted` holds.
    std::optional<QPoint> pointWhere(const std::function<bool(QPoint)> &wanted) const
    {
        // Probes every second pixel each way, at 600 by 200 up to 300 by 100 points, so a target
        // one pixel wide can be missed.
        for (int y = 0; y < view->height(); y += 2)
            for (int x = 0; x < view->width(); x += 2)
                if (wanted(QPoint(x, y))) return QPoint(x, y);
        return std::nullopt;
    }
    std::optional<QPoint> overLink() const
    {
        return pointWhere([&](QPoint point) { return view->linkAt(point).has_value(); });
    }
    std::optional<QPoint> overPlainText() const
    {
        // Characters of a link are left out, so a press here starts on text alone.
        return pointWhere([&](QPoint point) { return view->prose()->characterAt(point) && !view->linkAt(point); });
    }
};

} // namespace tamb
