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

} // namespace
} // namespace tamb::shell
