"""The app scripts' text detection on drawn screens: a window as the app
lays it out (menu and tab rows, header, gutter numbers, text rows, the
status pill) on the bare server's black, each line drawn as glyph-sized
marks. Runs without a display: python3 bench/app/appdriver_test.py"""

import io
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import appdriver  # noqa: E402

SCREEN_W, SCREEN_H = appdriver.SCREEN
WINDOW_W, WINDOW_H = 1037, 637
BACKGROUND = b"\xfb\xfb\xfb\x00"
INK = b"\x30\x60\xd0\x00"
ROW = 25          # a text row's height
FIRST_ROW = 100   # the editor's first row, below the menu, tab and header
GUTTER = (40, 66) # where the line numbers are drawn
TEXT_LEFT = 80    # the text's first column
GLYPH = 9         # a character's advance


def screen(lines=(), numbers=0, chrome=False, digits=2):
    """A screenshot (as appdriver.Display.screenshot gives it) of the window
    with `lines` (characters each line holds; indents as leading spaces)
    from the editor's first row, `numbers` rows of gutter numbers of
    `digits` digits (a wider number widens the gutter), and the chrome's
    labels when `chrome`."""
    size = 4
    stride = SCREEN_W * size
    pixels = bytearray(SCREEN_H * stride)
    for y in range(WINDOW_H):
        pixels[y * stride: y * stride + WINDOW_W * size] = BACKGROUND * WINDOW_W

    def mark(x0, x1, y0, y1):
        for y in range(y0, y1):
            for x in range(x0, min(x1, WINDOW_W)):
                offset = y * stride + x * size
                pixels[offset:offset + size] = INK

    def glyphs(x, y, count):
        for n in range(count):
            mark(x + n * GLYPH, x + n * GLYPH + GLYPH - 3, y, y + 10)

    if chrome:
        glyphs(10, 4, 30)        # the menu
        glyphs(12, 28, 8)        # the tab's title
        glyphs(2, 60, 9)         # the header
        glyphs(960, 605, 4)      # the language pill
    for row in range(numbers):
        y = FIRST_ROW + row * ROW + 8
        if y + 10 < WINDOW_H:
            glyphs(GUTTER[1] + (max(digits, 4) - 4 - digits) * GLYPH, y, digits)
    for row, line in enumerate(lines):
        y = FIRST_ROW + row * ROW + 8
        if y + 10 >= WINDOW_H:
            break
        text = line.lstrip(" ")
        glyphs(TEXT_LEFT + (len(line) - len(text)) * GLYPH, y, len(text))
    return SCREEN_W, SCREEN_H, stride, size, bytes(pixels)


# A workflow file's rows: short, indented, none reaching the window's middle.
WORKFLOW = ["jobs:", "  job0:", "    runs-on: ubuntu-latest", "    steps:", "      - uses: actions/checkout@v4",
            "      - name: Build 0", "        run: make -j4 target0", "        env:", "          LEVEL: 0"] * 3
# A C source's rows: directives and short statements.
C_SOURCE = ["#include <stdio.h>", "", "#define COUNT 442", "#define LIMIT 2", "", "int main(void)", "{",
            "    int n = 0;", "    return n;", "}", ""] * 2
LONG_LINES = ["def function_%d(value): return value * %d + helper(value, other, more, arguments, here)" % (n, n)
              for n in range(20)]


class ShowsText(unittest.TestCase):
    def test_documents_text_is_seen(self):
        cases = [
            ("a workflow file's short rows", WORKFLOW),
            ("a C source's short rows", C_SOURCE),
            ("long rows", LONG_LINES),
        ]
        for name, lines in cases:
            with self.subTest(name):
                shot = screen(lines, numbers=len(lines), chrome=True)
                self.assertTrue(appdriver.shows_text(shot), name)

    def test_window_without_the_documents_text_is_not(self):
        cases = [
            ("the bare server", None),
            ("an empty window", screen()),
            ("the chrome alone", screen(chrome=True)),
            ("the gutter's numbers before the text", screen(numbers=22, chrome=True)),
            ("a long file's seven-digit numbers", screen(numbers=22, chrome=True, digits=7)),
        ]
        for name, shot in cases:
            with self.subTest(name):
                if shot is None:
                    shot = SCREEN_W, SCREEN_H, SCREEN_W * 4, 4, bytes(SCREEN_H * SCREEN_W * 4)
                self.assertFalse(appdriver.shows_text(shot), name)

    def test_a_one_line_file_is_seen_in_its_first_row(self):
        line = ["x = " + "value + " * 150]
        self.assertTrue(appdriver.shows_text(screen(line, numbers=1, chrome=True), appdriver.FIRST_ROW_BAND))
        self.assertFalse(appdriver.shows_text(screen(numbers=1, chrome=True), appdriver.FIRST_ROW_BAND))


class RoundsTest(unittest.TestCase):
    """The rounds of the builds alternated, and their spread."""

    def test_the_builds_alternate_within_each_round_and_spread_by_figure(self):
        called = []
        def one_round(binary):
            called.append(binary)
            return {"turn (ms)": float(len(called))}
        builds = [("base", "old"), ("this", "new")]
        results = appdriver.alternate_rounds(builds, 3, one_round)
        # Each build goes first in every other round.
        self.assertEqual(called, ["old", "new", "new", "old", "old", "new"])
        self.assertEqual([got["turn (ms)"] for got in results["this"]], [2.0, 3.0, 6.0])
        self.assertEqual(appdriver.spread([3.0, 1.0, 2.0, 10.0]), "1.00 / 2.50 / 10.00")
        self.assertEqual(appdriver.spread([0.25], digits=1), "0.2 / 0.2 / 0.2")
        self.assertEqual(appdriver.spread([12.0, 5.0, 7.0], 0, width=4), "   5 /    7 /   12")



class SettledSpanTest(unittest.TestCase):
    """A round's main-thread figures from the turn log."""

    def test_the_span_runs_from_the_moment_to_the_last_settling_turn_and_the_rest_is_the_anchor(self):
        turns = [(5.0, 0.5), (30.0, 1.0), (80.0, 1.5), (10.0, 2.0), (2.0, 3.0), (4.0, 5.0)]
        stalls = [(90.0, 0.6), (80.0, 1.5), (60.0, 2.0), (70.0, 2.5)]
        figures, end, idle = appdriver.settled_span(turns, stalls, 4, 1.0)
        self.assertEqual(figures, {"longest turn (ms)": 80.0, "turns of 50 ms or more": 2.0, "main thread in all (ms)": 120.0})
        self.assertEqual(end, 2.0)
        self.assertEqual(idle, 3.0)

    def test_without_stalls_the_longest_turn_is_the_span_s_and_without_turns_the_span_is_empty(self):
        figures, end, idle = appdriver.settled_span([(12.0, 2.0), (7.0, 3.0), (1.0, 4.0)], [], 2, 1.0)
        self.assertEqual(figures["longest turn (ms)"], 12.0)
        self.assertEqual(figures["turns of 50 ms or more"], 0.0)
        self.assertEqual((end, idle), (3.0, 1.0))
        figures, end, idle = appdriver.settled_span([], [], 3, 4.0)
        self.assertEqual(figures, {"longest turn (ms)": 0, "turns of 50 ms or more": 0.0, "main thread in all (ms)": 0})
        self.assertEqual((end, idle), (4.0, 0))

class LitTest(unittest.TestCase):
    """The lit share of a screen counts every fourth pixel of every fourth
    row that is not black in its three colour bytes; the fourth byte of a
    32-bit pixel and the bytes past a row's width (its padding) count for
    nothing."""

    @staticmethod
    def shot(width, height, size, pixels, padding=0):
        stride = width * size + padding
        data = bytearray(stride * height)
        for (x, y), colour in pixels.items():
            data[y * stride + x * size: y * stride + x * size + len(colour)] = colour
        return width, height, stride, size, bytes(data)

    def test_the_sampled_pixels_lit_in_any_channel_count(self):
        samples = 4 * 3  # a 16 x 12 screen: four samples a row, three rows
        cases = [
            ("a black screen", 4, {}, 0, 0),
            ("a sampled pixel lit in its blue byte", 4, {(4, 0): b"\x01\x00\x00"}, 0, 1),
            ("... in its green byte", 4, {(8, 4): b"\x00\x07\x00"}, 0, 1),
            ("... in its red byte", 4, {(12, 8): b"\x00\x00\xff"}, 0, 1),
            ("a pixel with only its fourth byte set", 4, {(0, 0): b"\x00\x00\x00\x80"}, 0, 0),
            ("pixels between the samples", 4, {(1, 0): b"\xff\xff\xff", (4, 1): b"\xff\xff\xff", (15, 11): b"\xff\xff\xff"}, 0, 0),
            ("every sample of a 24-bit screen", 3, {(x, y): b"\x10\x20\x30" for x in range(0, 16, 4) for y in range(0, 12, 4)}, 0, samples),
            ("a row's padding", 4, {(16, 0): b"\xff\xff\xff"}, 8, 0),
            ("two samples of a padded row", 4, {(0, 4): b"\x02\x00\x00", (12, 4): b"\x00\x00\x02"}, 8, 2),
        ]
        for name, size, pixels, padding, lit in cases:
            with self.subTest(name):
                self.assertEqual(appdriver.lit(self.shot(16, 12, size, pixels, padding)), lit / samples)


class AwaitWindowTest(unittest.TestCase):
    """Waiting for tamb's window to light the screen."""

    class Screen:
        def __init__(self, shot):
            self.shot = shot

        def screenshot(self):
            return self.shot

    class Process:
        def __init__(self, code):
            self.code = code

        def poll(self):
            return self.code

    def test_a_lit_screen_passes_and_an_ended_tamb_fails_with_its_exit(self):
        user = appdriver.User()
        try:
            width, height, stride, size = 40, 40, 160, 4
            lit = (width, height, stride, size, b"\x30" * (stride * height))
            dark = (width, height, stride, size, bytes(stride * height))
            appdriver.await_window(self.Screen(lit), self.Process(None), user, 5)
            with self.assertRaises(SystemExit):
                appdriver.await_window(self.Screen(dark), self.Process(3), user, 5, "no window")
        finally:
            shutil.rmtree(user.root)


class DisplayTest(unittest.TestCase):
    """A private display takes clients once it is given; a number another
    server holds fails, after its tries, in that server's words."""

    def test_a_display_takes_a_client_and_a_taken_number_fails_in_the_servers_words(self):
        saved = os.environ.pop("TAMB_BENCH_DISPLAY", None)
        display = appdriver.Display()
        try:
            self.assertTrue(appdriver.takes_a_client(display.display, timeout=1))
            os.environ["TAMB_BENCH_DISPLAY"] = display.display.lstrip(":")
            stderr, captured = sys.stderr, io.StringIO()
            sys.stderr = captured
            try:
                with self.assertRaises(SystemExit):
                    appdriver.Display()
            finally:
                sys.stderr = stderr
            self.assertIn("Xvfb did not start", captured.getvalue())
            self.assertIn("already running", captured.getvalue())
            # The first server is untouched by the tries on its number.
            self.assertIsNone(display.process.poll())
            self.assertTrue(appdriver.takes_a_client(display.display, timeout=1))
        finally:
            display.close()
            os.environ.pop("TAMB_BENCH_DISPLAY", None)
            if saved is not None:
                os.environ["TAMB_BENCH_DISPLAY"] = saved


class EndRoundTest(unittest.TestCase):
    """A round's end leaves no program, display or home behind, unless kept."""

    class Display:
        closed = False

        def close(self):
            self.closed = True

    def test_the_group_ends_the_display_closes_and_the_home_goes_unless_kept(self):
        for keep in (False, True):
            user = appdriver.User()
            display = self.Display()
            process = appdriver.start_in_own_session(["sleep", "30"], dict(os.environ), user)
            try:
                appdriver.end_round(process, display, user, keep)
                self.assertIsNotNone(process.poll())
                self.assertTrue(display.closed)
                self.assertEqual(os.path.isdir(user.root), keep)
            finally:
                appdriver.end_group(process)
                shutil.rmtree(user.root, ignore_errors=True)


class AgentStandinHomeTest(unittest.TestCase):
    """The private home a round with the claude stand-in starts from."""

    def test_the_project_holds_the_notes_given_and_the_stand_in_runs_from_its_own_bin(self):
        for notes, expected in ((None, "# notes\n"), ("# notes\n\nMore.\n", "# notes\n\nMore.\n")):
            user = appdriver.User()
            try:
                standin = os.path.join(user.root, "standin")
                with open(standin, "w") as out:
                    out.write("#!/bin/sh\n")
                made = appdriver.agent_standin_home(user, standin) if notes is None else \
                    appdriver.agent_standin_home(user, standin, notes)
                folder, bin_dir, records, scenarios = made
                with open(os.path.join(folder, "notes.md")) as held:
                    self.assertEqual(held.read(), expected)
                self.assertTrue(os.access(os.path.join(bin_dir, "claude"), os.X_OK))
                self.assertTrue(os.path.isdir(records) and os.path.isdir(scenarios))
            finally:
                shutil.rmtree(user.root)


if __name__ == "__main__":
    unittest.main()
