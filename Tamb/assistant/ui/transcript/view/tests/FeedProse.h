#pragma once

// Whether a transcript's feed shows some words in its prose. Header only.

#include "assistant/ui/transcript/view/CanvasRow.h"

#include <QtCore/QString>

#include <variant>
#include <vector>

namespace tamb::testing {

// Whether a prose row of `feed` holds `text`.
inline bool proseShows(const std::vector<CanvasRow> &feed, const QString &text)
{
    for (const CanvasRow &row : feed)
        if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind); prose && prose->text.contains(text)) return true;
    return false;
}

} // namespace tamb::testing
