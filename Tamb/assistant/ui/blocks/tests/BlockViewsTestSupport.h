/*
 * Helpers for tests that build a block's view, draw it off screen and judge the picture by its
 * colours. A test gets a view from viewOf, to which plainMessage can supply the message, hands it
 * to paintedAt, and passes the image to countPixels with a colour test. The menu titles and the
 * made findings stand apart from that path.
 */
#pragma once

// What the block views' tests share: views built for a block, the titles
// of their menus, pixels counted in what they draw, and made messages.

#include "assistant/accounts/PlanUsage.h"
#include "assistant/ui/transcript/AnsweredQuestion.h"
#include "assistant/ui/transcript/Finding.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/TodoListText.h"
#include "richtext/RichTextLayout.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/blocks/CodeScrollGate.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"

#include "assistant/model/ChatMessage.h"
#include "look/palette/EditorPalette.h"
#include "git/GitChangeColor.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "look/palette/SyntaxTheme.h"
#include "foundation/JSONValue.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "richtext/RichTextFonts.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/testing/TestEnvironment.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QThread>

#include <gtest/gtest.h>

#include "assistant/ui/transcript/CodeWrapState.h"

#include <fstream>
#include <set>

#include <sys/stat.h>

namespace tamb {

// Keeps the items' order, and no items give an empty list, so a whole menu can be compared with
// plain strings.
inline std::vector<std::string> titles(const std::vector<BlockMenuItem> &items)
{
    std::vector<std::string> out;
    for (const BlockMenuItem &item : items) out.push_back(item.title.toStdString());
    return out;
}

// Each call starts with a new motion store and the same row identity, so two views differ only by
// what the caller passes.
inline std::shared_ptr<AssistantBlockView> viewOf(const MessageBlock &block, const ChatMessage &message, double bodySize = 12)
{
    BlockViewContext context;
    context.bodySize = bodySize;
    context.rowIdentity = "row";
    BlockMotionStore motion;
    return makeAssistantBlockView(block, message, context, motion);
}

inline ChatMessage &plainMessage()
{
    // Built on the first call and shared by the whole process: a change made through the returned
    // reference is still there for later callers.
    static ChatMessage message(ChatMessage::Init{});
    return message;
}

// What `view` draws at `width` over `ground`, its whole height shown.
inline QImage paintedAt(AssistantBlockView &view, double width, const QColor &ground = Qt::white)
{
    const double height = view.height(width);
    // The image size is cut to whole pixels: a height of 20.6 gives 20 rows, while the view is
    // still told to paint all 20.6.
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; filled first, whatever the view leaves unpainted counts
    // as ground.
    image.fill(ground);
    QPainter painter(&image);
    view.paint(painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    return image;
}

// How many pixels of an image pass a test.
inline int countPixels(const QImage &image, const std::function<bool(QColor)> &test)
{
    int found = 0;
    // A passing pixel adds 1 and a failing one 0; an empty image gives 0.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) found += test(image.pixelColor(x, y));
    return found;
}

inline Finding finding(std::string file, std::optional<int64_t> line, std::string summary, std::optional<std::string> scenario = std::nullopt)
{
    Finding f;
    f.file = std::move(file);
    f.line = line;
    f.summary = std::move(summary);
    f.failureScenario = std::move(scenario);
    return f;
}

} // namespace tamb
