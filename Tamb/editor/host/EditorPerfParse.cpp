/*
 * Runs the launch-time parse benchmark's text through a real editor text view and its syntax
 * colouring. The text must go in through setText before makeHighlighter, which builds the
 * colouring over the view's current storage and takes that storage's length as its measure of
 * completion. makeHighlighter then holds its caller, alternating between background parsing and
 * the main event loop, until the parse is in or the time limit passes.
 */
#include "editor/host/EditorPerfParse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPalette>

#include "editor/host/EditorHighlighting.h"
#include "editor/view/EditorTextView.h"
#include "foundation/Log.h"
#include "syntax/TreeSitterHighlighter.h"
#include "WordloomTextView/storage/TextStorage.h"

namespace tamb::editor {

namespace {

// A parse that has not finished by then is reported and left: the
// benchmark moves on rather than hang the launch.
constexpr int parseTimeoutMs = 120000;

class TextViewPerfParseEditor final : public PerfParseEditor {
public:
    TextViewPerfParseEditor()
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(12);
        font.setWeight(QFont::Normal);
        const QColor label = QPalette().color(QPalette::WindowText);
        m_view = std::make_unique<EditorTextView>(QString(), font, label, 1.2, false, true, true, 1.0, false, nullptr);
        m_view->resize(1000, 700);
    }

    ~TextViewPerfParseEditor() override
    {
        // Parses still running finish before the highlighter and text go.
        if (m_highlighting) m_highlighting->highlighter().waitForBackgroundParsesBlocking();
        m_highlighting.reset();
    }

    void updateFrame() override { m_view->updateFrameIfNeeded(); }

    void setText(std::u16string_view text) override
    {
        m_view->setText(QString::fromUtf16(text.data(), qsizetype(text.size())));
    }

    void makeHighlighter(const std::string &path) override
    {
        // No language override is given, so only the path and the text can settle the language;
        // the query compile mode stays at its default, Here, rather than a worker.
        m_highlighting = std::make_unique<EditorHighlighting>(*m_view->textStorage(), *m_view->layoutManager(),
                                                              *m_view->storageDelegate(), std::filesystem::path(path),
                                                              false, std::nullopt);
        syntax::TreeSitterHighlighter &highlighter = m_highlighting->highlighter();
        const int64_t length = m_view->textStorage()->length();
        QElapsedTimer timer;
        timer.start();
        // The parse runs in the background and is installed, and coloured,
        // on the main queue.
        while (!(highlighter.parsedLength() == length && !highlighter.pendingPrepareGen())) {
            // Both halves are needed: the wait lets the worker finish, and processEvents runs the
            // main-queue work that installs its tree. Without the second, parsedLength would not
            // reach the length and the loop would last until the timeout.
            highlighter.waitForBackgroundParsesBlocking();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (timer.elapsed() > parseTimeoutMs) {
                Log::app().error("perf-parse: " + path + " was not parsed in time");
                return;
            }
        }
    }

private:
    // Declared before the highlighting, which is built on this view's storage and layout manager,
    // so that the view is destroyed after it.
    std::unique_ptr<EditorTextView> m_view;
    std::unique_ptr<EditorHighlighting> m_highlighting;
};

} // namespace

std::unique_ptr<PerfParseEditor> makePerfParseEditor()
{
    return std::make_unique<TextViewPerfParseEditor>();
}

} // namespace tamb::editor
