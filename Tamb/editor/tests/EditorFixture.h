#pragma once

#include "editor/host/EditorHighlighting.h"
#include "editor/host/HighlightRenderDelegate.h"

#include "syntax/TreeSitterHighlighter.h"

#include "look/palette/SyntaxTheme.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/FakeTextView.h"
#include "WordloomTextView/view/TextContentView.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace tamb::editor::testing {

std::u16string u16(std::string_view utf8);
std::u16string readFixture(const std::string &name);
// Runs the main queue (the Qt event loop) until `done` holds or the
// deadline passes.
bool runMainQueueUntil(const std::function<bool()> &done, int timeoutMs = 10000);
// Runs what the main queue holds now, and what that posts in turn.
void drainMainQueue();
// Runs the event loop until `window` has drawn what waits for the display
// link's next frame (a key's or a colour pass's marks while glides run),
// as the display's next frame draws it; then what that posted.
void drawNextFrame(QWidget &window);

// The theme's colour for a token class as the storage keeps it.
wordloom::Rgba themeColor(uint32_t SyntaxTheme::*token, bool dark = false);

// An editor without its text view: a text storage whose listeners are a
// layout manager (laying out into a content view, with a fake text view
// giving the visible rectangle) and the highlighting under test.
struct EditorFixture {
    EditorFixture(std::u16string_view text, std::filesystem::path url, double pointSize = 12);
    ~EditorFixture();

    syntax::TreeSitterHighlighter &highlighter() const { return highlighting->highlighter(); }
    // Waits for the background parse and the colouring it brings.
    bool waitForParse();
    std::optional<wordloom::Rgba> colorAt(int64_t offset) const;
    int64_t offsetOf(std::u16string_view needle, size_t from = 0) const;
    double lineHeight() { return manager->estimateLineHeight(); }
    // Moves the visible rectangle (the text view scrolled) without telling
    // anyone.
    void setVisibleTop(double y);

    wordloom::TextStorage storage;
    wordloom::MultiStorageDelegate delegates;
    wordloom::testing::FakeTextView view;
    wordloom::TextContentView content;
    std::unique_ptr<wordloom::TextLayoutManager> manager;
    std::unique_ptr<EditorHighlighting> highlighting;
};

} // namespace tamb::editor::testing
