#pragma once

// What a file link of the transcript's canvas leaves with when dragged out,
// for tests of the canvas in a window.

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"

#include <QtCore/QMimeData>
#include <QtCore/QString>
#include <gtest/gtest.h>

#include <memory>

namespace tamb::testing {

// The drag data of the link to `target` (a file, with or without a line) as
// the canvas resolves it: one file URL beside the link's record.
inline void fileLinkDragData(TranscriptCanvasView *canvas, const QString &target, std::unique_ptr<QMimeData> &data)
{
    ASSERT_TRUE(canvas->resolveLinkFile);
    const auto payload = LinkTextView::linkDragPayload(target, canvas->resolveLinkFile, canvas->palette());
    ASSERT_TRUE(payload);
    data = LinkTextView::linkDragData(*payload);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
}

} // namespace tamb::testing
