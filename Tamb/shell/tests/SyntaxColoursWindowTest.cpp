// The colours a file's text is drawn in, in the editor of a real window
// (offscreen, with the content views the application installs).

#include "shell/tests/EditorWindowFixture.h"

#include "editor/host/EditorHighlightView.h"
#include "editor/host/EditorHighlighting.h"
#include "syntax/TreeSitterHighlighter.h"

#include "look/palette/SyntaxTheme.h"

#include "WordloomTextView/textview/TextView.h"

#include <QtGui/QImage>

#include <cstdlib>
#include <string>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct SyntaxColoursWindow : EditorWindowFixture {
    SyntaxColoursWindow() : EditorWindowFixture("syntax-colours") {}

    // The pixels of the editor's text drawn within reach of the theme's
    // colour for one kind of token.
    int pixelsIn(uint32_t SyntaxTheme::*token) const
    {
        const QColor wanted = QColor::fromRgb(QRgb(SyntaxTheme::current(false).*token & 0xFFFFFF));
        const QImage drawn = editor->textView()->grab().toImage();
        int count = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (std::abs(c.red() - wanted.red()) < 24 && std::abs(c.green() - wanted.green()) < 24 &&
                    std::abs(c.blue() - wanted.blue()) < 24)
                    ++count;
            }
        return count;
    }
};

// A module of an ordinary shape: a docstring, imports, the imports kept for
// the type checker alone, and a constant with its type below the first
// screen. The tags merged into the language's colour query carry a pattern
// that starts at the module and matches that constant; its match past the
// first screen once ended the band's walk before any statement in it was
// looked at, and the file showed without any colour.
const char *const kTypedModule = R"py("""
depot.lids
~~~~~~~~~~

Lids that fit the crates of the depot.
"""

from __future__ import annotations

import array
import csv
import heapq
import operator
import selectors
import tempfile
from fractions import Fraction
from typing import TYPE_CHECKING, Final, NamedTuple, cast

from ._fit import snug_fit
from .depot import aisle_of, shelf_of, bay_of
from .seals import seal_for_lid
from .measures import parse_lid_measure

if TYPE_CHECKING:
    from collections.abc import Sequence
    from typing import NamedTuple

    from .crates import Crate, Pallet

LID_KIND_PLASTIC: Final = "application/x-plastic-lid-snapped"
)py";

TEST_F(SyntaxColoursWindow, AModuleWithADocstringTypeCheckingImportsAndATypedConstantIsColouredOnItsFirstScreen)
{
    openEditorWindow("lids.py", kTypedModule);
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const int64_t units = editor->textView()->textStorage()->length();
    ASSERT_TRUE(runUntil([&] { return highlighter.tree() && highlighter.parsedLength() == units && !highlighter.pendingPrepareGen(); }))
        << "the file was parsed";
    // The constant lies below what the window shows first.
    const std::optional<TextRange> shown = editor->coordinator().highlighting->view().visibleTextRange();
    ASSERT_TRUE(shown);
    ASSERT_LT(shown->end(), std::string_view(kTypedModule).find("LID_KIND_PLASTIC")) << "the window shows the constant at once";

    EXPECT_TRUE(runUntil([&] { return pixelsIn(&SyntaxTheme::keyword) > 100; }))
        << "no text drawn in the keyword colour (the imports' keywords): " << pixelsIn(&SyntaxTheme::keyword) << " pixels";
    EXPECT_GT(pixelsIn(&SyntaxTheme::string), 100) << "the docstring drawn in the string colour";
}

// A note whose one paragraph is 14,000 units long, inline code and
// emphasis all through it. Its first frame waits for no parse of the
// paragraph on the main thread: the paragraph shows in its host's colours
// (never in colours it does not have), its inline text is parsed in the
// background, and the screen then shows every unit in the colour a whole
// colouring gives it, the code spans in their own colour.
TEST_F(SyntaxColoursWindow, ALongParagraphOfMarkdownShowsBeforeItsInlineParseAndThenInItsColours)
{
    std::string note = "# Notes\n\n";
    for (int i = 0; i < 400; ++i) note += "Some `code` and *words* here, ";
    note += "the end.\n";
    // A short note first: Markdown's queries are ready when the long one
    // is shown in its place.
    const std::string shortNote = "# First\n\nSome `code`.\n";
    openEditorWindow("first.md", shortNote);
    syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
    const auto parsed = [&] {
        return highlighter.tree() && highlighter.parsedLength() == editor->textView()->textStorage()->length() &&
               !highlighter.pendingPrepareGen();
    };
    ASSERT_TRUE(runUntil([&] { return parsed() && highlighter.injectedParses() > 0 && !highlighter.prewarmScheduled(); }))
        << "the short note was coloured";
    const uint64_t unitsBefore = highlighter.injectedUnitsParsedAfresh();
    ASSERT_TRUE(openInNewTab("notes.md", pane, note));
    ASSERT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == utf16FromUtf8(note) && parsed(); }))
        << "the long note was shown and parsed";
    // The heading's few units are parsed here; the paragraph is not.
    EXPECT_LT(highlighter.injectedUnitsParsedAfresh() - unitsBefore, 100u) << "the paragraph was parsed on the main thread for the first screen";
    const editor::EditorHighlightView &view = editor->coordinator().highlighting->view();
    const std::optional<TextRange> shown = view.visibleTextRange();
    ASSERT_TRUE(shown && shown->length > 200) << "the window shows the paragraph";
    const std::vector<std::optional<RGBColor>> first = view.foregroundColors(*shown);

    // The colours of the whole colouring once the paragraph's tree is kept:
    // every unit the window shows is drawn in them.
    ASSERT_TRUE(runUntil([&] { return !highlighter.passLeftPlain() && !highlighter.prewarmScheduled(); }))
        << "the paragraph left plain was never coloured";
    const std::optional<syntax::TreeSitterHighlighter::AttributedText> whole = highlighter.attributedStringFor(*shown);
    ASSERT_TRUE(whole);
    std::vector<std::optional<RGBColor>> expected(static_cast<size_t>(shown->length));
    for (const syntax::SpanCollector::Span &span : whole->colors)
        for (std::ptrdiff_t at = span.range.location; at < span.range.end() && at < shown->length; ++at) expected[size_t(at)] = span.color;
    const std::vector<std::optional<RGBColor>> now = view.foregroundColors(*shown);
    ASSERT_EQ(now.size(), expected.size());
    const std::u16string text = editor->textView()->textStorage()->string();
    std::optional<RGBColor> codeColour;
    std::optional<RGBColor> plain;
    for (size_t k = 0; k < now.size(); ++k) {
        ASSERT_EQ(now[k], expected[k]) << "unit " << shown->location + std::ptrdiff_t(k) << " of the screen";
        const char16_t unit = text[size_t(shown->location) + k];
        if (unit == u'c' && k > 0 && text[size_t(shown->location) + k - 1] == u'`') codeColour = expected[k];
        if (unit == u'S') plain = expected[k];
    }
    ASSERT_TRUE(codeColour && plain && *codeColour != *plain) << "the inline code has a colour of its own";
    // What the first frame showed was those colours or the paragraph's
    // plain host colour, never another.
    ASSERT_EQ(first.size(), expected.size());
    for (size_t k = 0; k < first.size(); ++k)
        ASSERT_TRUE(first[k] == expected[k] || first[k] == plain) << "unit " << shown->location + std::ptrdiff_t(k) << " of the first screen";
    // The code spans are drawn in their colour.
    const QColor wanted = QColor::fromRgbF(float(codeColour->red), float(codeColour->green), float(codeColour->blue));
    const auto codePixels = [&] {
        const QImage drawn = editor->textView()->grab().toImage();
        int count = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (std::abs(c.red() - wanted.red()) < 24 && std::abs(c.green() - wanted.green()) < 24 && std::abs(c.blue() - wanted.blue()) < 24)
                    ++count;
            }
        return count;
    };
    EXPECT_TRUE(runUntil([&] { return codePixels() > 60; })) << "the code spans drawn in their colour: " << codePixels() << " pixels";
}

} // namespace
} // namespace tamb::shell
