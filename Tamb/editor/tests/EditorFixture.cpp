/*
 * Wires a text storage, a layout manager and the highlighting together without a real text view,
 * and lets tests wait for work that lands on the main queue. A test builds the fixture, waits with
 * waitForParse or runMainQueueUntil, then reads colours and fonts back from the storage by offset.
 * The waits run the Qt event loop on the calling thread, so results posted there can arrive.
 */
#include "EditorFixture.h"

#include "WordloomTextView/view/WindowPaintPacer.h"

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <QCoreApplication>
#include <QString>

#include <fstream>
#include <sstream>

namespace tamb::editor::testing {

std::u16string u16(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

std::u16string readFixture(const std::string &name)
{
    std::ifstream in(tamb::testing::sourceDir() + "/Tamb/editor/tests/testdata/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return u16(buffer.str());
}

bool runMainQueueUntil(const std::function<bool()> &done, int timeoutMs)
{
    return tamb::testing::runUntil(done, std::chrono::milliseconds(timeoutMs));
}

void drainMainQueue()
{
    // Stops after four rounds, so a longer chain of posts may be left over; wait on a condition
    // with runMainQueueUntil when the result matters.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void drawNextFrame(QWidget &window)
{
    runMainQueueUntil([&] {
        const wordloom::WindowPaintPacer *pacer = wordloom::WindowPaintPacer::existing(window);
        return !pacer || !pacer->waiting();
    });
    QCoreApplication::processEvents();
}

wordloom::Rgba themeColor(uint32_t SyntaxTheme::*token, bool dark)
{
    // The OR fills the alpha byte: a token of 0x336699 becomes 0xFF336699.
    return 0xFF000000u | (SyntaxTheme::current(dark).*token);
}

EditorFixture::EditorFixture(std::u16string_view text, std::filesystem::path url, double pointSize) : storage(text)
{
    wordloom::BaseTextAttributes base = storage.baseAttributes();
    base.pointSize = pointSize;
    storage.setBaseAttributes(base);
    manager = std::make_unique<wordloom::TextLayoutManager>(&storage, 1.0, false, &view, &view);
    manager->setFragmentView(&content);
    storage.setDelegate(&delegates);
    delegates.addDelegate(manager.get());
    content.resize(int(view.visible.width()), int(view.visible.height()));
    highlighting = std::make_unique<EditorHighlighting>(storage, *manager, delegates, std::move(url), false, std::nullopt);
}

EditorFixture::~EditorFixture()
{
    // Parses still running finish before the highlighter and text go.
    if (highlighting) highlighter().waitForBackgroundParsesBlocking();
    // The highlighting goes before the queue is drained, while the storage and manager its
    // listeners used are still alive.
    highlighting.reset();
    drainMainQueue();
}

bool EditorFixture::waitForParse()
{
    highlighter().waitForBackgroundParsesBlocking();
    // The blocking wait alone is not enough: the loop must still run until the parse covers the
    // whole text and no prepare is pending. False means the deadline passed first.
    return runMainQueueUntil([&] { return highlighter().parsedLength() == storage.length() && !highlighter().pendingPrepareGen(); });
}

std::optional<wordloom::Rgba> EditorFixture::colorAt(int64_t offset) const
{
    return storage.attributes(offset).foreground;
}

int64_t EditorFixture::offsetOf(std::u16string_view needle, size_t from) const
{
    const std::u16string text = storage.string();
    const size_t at = text.find(needle, from);
    // Offsets count UTF-16 units, as the storage does; a needle that is absent gives -1.
    return at == std::u16string::npos ? -1 : static_cast<int64_t>(at);
}

void EditorFixture::setVisibleTop(double y)
{
    view.visible.moveTop(y);
}

} // namespace tamb::editor::testing
