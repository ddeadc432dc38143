#pragma once

// The chat screen's status once its reader has scrolled away from a running
// turn's end, checked. Header only.

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace tamb::testing {

// The strip gone (`stripHost` hidden), the view holding the status, the
// chat's glyph alone lifted out of the canvas, and `glyphHost` standing on
// the view's visible foot in `screen` (the widget the hosts are placed in).
inline void expectTheGlyphAloneAtTheFoot(const TranscriptView &view, const AssistantState &chat, const QWidget &stripHost,
                                         const QWidget &glyphHost, const QWidget &screen)
{
    EXPECT_FALSE(stripHost.isVisible());
    EXPECT_TRUE(view.statusHeld());
    EXPECT_TRUE(chat.statusGlyphLifted());
    EXPECT_FALSE(chat.statusStatsLifted());
    EXPECT_TRUE(view.canvas()->statusGlyphHidden());
    const double foot = view.viewport()->mapTo(&screen, QPoint(0, 0)).y() + view.viewport()->height() - view.bottomInset();
    EXPECT_NEAR(glyphHost.y() + glyphHost.height(), foot, 1);
}

} // namespace tamb::testing
