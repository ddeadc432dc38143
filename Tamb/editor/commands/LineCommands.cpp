/*
 * Turns editor commands on lines, comments and indentation into plans for several selections at
 * once, without touching the view. A method reads the old text and returns edits, the selections
 * to set afterwards and flags for the coordinator. Edits take effect in list order, so they are
 * either listed from the back, where old offsets stay good, or from the front with the length
 * already inserted added to the next position. Sort and move pass one range to LineEdits and wrap
 * its result. toggleBlockComment instead edits a working copy, because it searches for markers in
 * the text as already changed.
 */
#include "editor/commands/LineCommands.h"

#include "editor/commands/TextUnits.h"
#include "editor/commands/CommentSyntax.h"
#include "editor/commands/LineEdits.h"
#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>

namespace tamb::editor {

namespace {

using namespace text_units;

// The whole lines a selection touches, with the final break if there is one. lineBlock clamps the
// selection, so offsets past the end still give a valid range.
TextRange blockOf(std::u16string_view text, TextRange selection)
{
    return LineEdits::lineBlock(text, selection);
}

std::vector<TextRange> sortedByStart(std::vector<TextRange> selections)
{
    std::stable_sort(selections.begin(), selections.end(),
                     [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    return selections;
}

// A line that begins with one of these ends a block, so insertLineAbove indents the new line one
// unit deeper than it.
bool isCloser(char16_t unit)
{
    return unit == u')' || unit == u']' || unit == u'}';
}

bool opensPair(char16_t unit)
{
    return unit == u'{' || unit == u'[' || unit == u'(';
}

} // namespace

std::optional<LineCommandPlan> LineCommands::deleteLine(std::u16string_view text, const std::vector<TextRange> &selections)
{
    if (text.empty() || selections.empty()) return std::nullopt;
    std::vector<TextRange> blocks;
    for (const auto &selection : selections) blocks.push_back(blockOf(text, selection));
    blocks = sortedByStart(std::move(blocks));
    std::vector<TextRange> merged;
    for (const auto &block : blocks) {
        // Touching blocks merge as well as overlapping ones, so two carets on one line delete it
        // once. Afterwards at least one whole line lies between two blocks, which keeps the
        // widening of the last block below from reaching the one before it.
        if (!merged.empty() && block.location <= merged.back().end()) {
            const Offset end = std::max(merged.back().end(), block.end());
            merged.back().length = end - merged.back().location;
        } else {
            merged.push_back(block);
        }
    }
    auto &last = merged.back();
    // An empty block at the end is the empty line after a final break. For "a\n" with the caret at
    // 2, the block {2, 0} becomes {1, 1} and "a" is left.
    if (last.end() == length(text) && last.location > 0
        && (last.empty() || !isLineBreak(unitAt(text, last.end() - 1)))) {
        // The last line goes together with the break that led to it.
        Offset back = 0;
        if (unitAt(text, last.location - 1) == u'\n' && unitAt(text, last.location - 2) == u'\r' && last.location >= 2)
            back = 2;
        else if (isLineBreak(unitAt(text, last.location - 1)))
            back = 1;
        last = {last.location - back, last.length + back};
    }
    LineCommandPlan plan;
    plan.actionName = u"Delete Line";
    // Listed back to front, so removing a later block does not move the offsets of an earlier one.
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) plan.edits.push_back({*it, {}});
    plan.skipUpdateSelection = false;
    Offset removed = 0;
    for (const auto &block : merged) removed += block.length;
    // The text before the first block survives, so the start of that block is where the caret
    // goes. In "a\nb" with the caret on b, the block {2, 1} is widened to {1, 2} and the caret
    // lands at 1.
    plan.selections = {{std::min(merged.front().location, length(text) - removed), 0}};
    plan.followPending = plan.followEdgeOnly = plan.refreshAfterEdit = true;
    plan.suppressCaretFollow = true;
    return plan;
}

std::optional<LineCommandPlan> LineCommands::sortLines(std::u16string_view text, const std::vector<TextRange> &selections,
                                                       std::u16string_view lineBreak)
{
    if (text.empty() || selections.empty()) return std::nullopt;
    // Several selections are sorted as one range, so the lines between them take part too, and a
    // single selection replaces them.
    const auto result = LineEdits::sortLines(text, unionOfSelections(selections), lineBreak);
    if (!result) return std::nullopt;
    LineCommandPlan plan;
    plan.actionName = u"Sort Lines";
    plan.edits = {{result->range, result->replacement}};
    plan.skipUpdateSelection = false;
    plan.selections = {result->selection};
    plan.followPending = plan.refreshAfterEdit = true;
    return plan;
}

// A caret copies its line below it, a selection copies its own text right after it, and the copy
// receives the caret or selection. Two carets on one line add two copies, since lines are not made
// unique here.
std::optional<LineCommandPlan> LineCommands::duplicateSelection(std::u16string_view text,
                                                                const std::vector<TextRange> &selections,
                                                                std::u16string_view lineBreak)
{
    if (selections.empty()) return std::nullopt;
    LineCommandPlan plan;
    plan.actionName = u"Duplicate";
    // Units inserted so far. The edits run front to back, so an old offset has to move by this
    // much before it is used.
    Offset shift = 0;
    for (auto selection : sortedByStart(selections)) {
        selection = clampToText(selection, length(text));
        std::u16string inserted;
        Offset at = 0;
        if (selection.empty()) {
            const TextRange line = blockOf(text, selection);
            const auto lineText = slice(text, line.location, line.end());
            Offset prepended = 0;
            if (!lineText.empty() && isLineBreak(lineText.back())) {
                inserted = lineText;
            } else {
                // A last line has no break to copy, so one goes in front. With "ab", the caret at
                // 1 and LF, "\nab" is inserted at 2 and the caret goes to 2 + 1 + 1 = 4.
                inserted = std::u16string(lineBreak) + std::u16string(lineText);
                prepended = length(lineBreak);
            }
            at = line.end() + shift;
            plan.selections.push_back({at + prepended + (selection.location - line.location), 0});
        } else {
            inserted = slice(text, selection.location, selection.end());
            at = selection.end() + shift;
            plan.selections.push_back({at, selection.length});
        }
        plan.edits.push_back({{at, 0}, inserted});
        shift += length(inserted);
    }
    plan.followPending = plan.refreshAfterEdit = true;
    return plan;
}

std::optional<LineCommandPlan> LineCommands::insertLineAbove(std::u16string_view text,
                                                             const std::vector<TextRange> &selections,
                                                             IndentUnit indent, std::u16string_view lineBreak)
{
    if (selections.empty()) return std::nullopt;
    std::vector<Offset> starts;
    for (const auto &selection : selections) starts.push_back(blockOf(text, selection).location);
    // Unique starts give one new line however many carets share a line, and the ascending order is
    // what shift relies on.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    LineCommandPlan plan;
    plan.actionName = u"Insert Line Above";
    Offset shift = 0;
    for (const Offset start : starts) {
        std::u16string indentation = lineIndentation(start, text);
        // Above a closer the new line belongs to the block being closed. Above a brace indented by
        // four spaces, with a unit of four, it gets eight.
        if (isCloser(unitAt(text, start + length(indentation)))) indentation += indent.unit();
        const Offset at = start + shift;
        plan.edits.push_back({{at, 0}, indentation + std::u16string(lineBreak)});
        plan.selections.push_back({at + length(indentation), 0});
        shift += length(indentation) + length(lineBreak);
    }
    plan.followPending = true;
    plan.recordPendingAutoIndent = true;
    return plan;
}

std::optional<LineCommandPlan> LineCommands::insertLineBelow(std::u16string_view text,
                                                             const std::vector<TextRange> &selections,
                                                             IndentUnit indent, std::u16string_view lineBreak)
{
    if (selections.empty()) return std::nullopt;
    LineCommandPlan plan;
    plan.actionName = u"Insert Line Below";
    std::vector<Offset> handled;
    Offset shift = 0;
    for (const auto &selection : sortedByStart(selections)) {
        const TextRange block = blockOf(text, selection);
        // Selections whose blocks start at the same offset share one new line.
        if (std::find(handled.begin(), handled.end(), block.location) != handled.end()) continue;
        handled.push_back(block.location);
        const bool endsWithBreak = !block.empty() && isLineBreak(unitAt(text, block.end() - 1));
        std::u16string indentation = lineIndentation(block.location, text);
        if (opensPair(lastNonBlankCharacter(block, text))) indentation += indent.unit();
        const Offset at = block.end() + shift;
        std::u16string inserted;
        // After a break, block.end() is already the start of the next line, so the indentation
        // comes first and the break follows. Without one, the break must come first, or the
        // indentation would be appended to the last line. The caret ends up behind the indentation
        // either way.
        if (endsWithBreak) {
            inserted = indentation + std::u16string(lineBreak);
            plan.selections.push_back({at + length(indentation), 0});
        } else {
            inserted = std::u16string(lineBreak) + indentation;
            plan.selections.push_back({at + length(inserted), 0});
        }
        plan.edits.push_back({{at, 0}, inserted});
        shift += length(inserted);
    }
    plan.followPending = true;
    plan.recordPendingAutoIndent = true;
    return plan;
}

std::optional<LineCommandPlan> LineCommands::moveLine(bool up, std::u16string_view text,
                                                      const std::vector<TextRange> &selections)
{
    if (text.empty() || selections.empty()) return std::nullopt;
    const TextRange range = unionOfSelections(selections);
    const auto result = LineEdits::moveLine(up, text, range);
    if (!result) return std::nullopt;
    // How far the block travelled, negative when it moved up. The range is clamped here because
    // LineEdits measures from a clamped selection too.
    const Offset distance = result->selection.location - clampToText(range, length(text)).location;
    const Offset newLength = length(text) - result->range.length + length(result->replacement);
    LineCommandPlan plan;
    plan.actionName = u"Move Line";
    plan.edits = {{result->range, result->replacement}};
    for (const auto &selection : selections) {
        // The selections all shift by the same distance and are kept inside the new text. In
        // "a\nb", moving b up gives -2, so a caret at 2 lands at 0.
        const Offset start = std::clamp<Offset>(selection.location + distance, 0, newLength);
        plan.selections.push_back({start, std::min(selection.length, newLength - start)});
    }
    plan.followPending = plan.refreshAfterEdit = true;
    return plan;
}

std::optional<LineCommandPlan> LineCommands::indentLines(std::u16string_view text,
                                                         const std::vector<TextRange> &selections, IndentUnit indent)
{
    if (selections.empty()) return std::nullopt;
    const auto starts = lineStartLocations(text, selections);
    const std::u16string unit = indent.unit();
    LineCommandPlan plan;
    plan.actionName = u"Indent";
    std::vector<TextInsertion> insertions;
    for (const Offset start : starts) insertions.push_back({start, unit, true});
    // Applied from the last to the first, so every offset is of the old text.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) plan.edits.push_back({{*it, 0}, unit});
    plan.selections = mapSelections(selections, [&](Offset p) { return mapThroughInsertions(p, insertions); });
    return plan;
}

std::optional<LineCommandPlan> LineCommands::outdentLines(std::u16string_view text,
                                                          const std::vector<TextRange> &selections, IndentUnit indent)
{
    if (selections.empty()) return std::nullopt;
    // With tabs as the unit, a line indented by spaces loses a single space. The lower bound of 1
    // keeps the command working for a width of zero.
    const Offset maxSpaces = indent.usesTabs ? 1 : std::max(indent.width, 1);
    std::vector<TextRange> removals;
    for (const Offset start : lineStartLocations(text, selections)) {
        if (start >= length(text)) continue;
        // A leading tab counts as a full step even when the unit is spaces.
        if (unitAt(text, start) == u'\t') {
            removals.push_back({start, 1});
            continue;
        }
        // With a width of 4, six leading spaces become two and three become none.
        Offset spaces = 0;
        while (spaces < maxSpaces && unitAt(text, start + spaces) == u' ') ++spaces;
        if (spaces > 0) removals.push_back({start, spaces});
    }
    // Nothing to remove means no plan, so no undo step is made.
    if (removals.empty()) return std::nullopt;
    LineCommandPlan plan;
    plan.actionName = u"Outdent";
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) plan.edits.push_back({*it, {}});
    plan.selections = mapSelections(selections, [&](Offset p) { return mapThroughRemovals(p, removals); });
    return plan;
}

std::optional<LineCommandPlan> LineCommands::toggleComment(std::u16string_view text,
                                                           const std::vector<TextRange> &selections,
                                                           const CommentSyntaxAt &syntaxAt)
{
    if (selections.empty()) return std::nullopt;
    std::vector<CommentedLine> lines;
    for (const Offset start : lineStartLocations(text, selections)) {
        // The syntax is looked up at the first unit that is not a space or tab, and separately per
        // line, so one command can use different markers on different lines.
        Offset contentStart = start;
        while (contentStart < length(text) && isWhiteSpace(unitAt(text, contentStart), WhiteSpace::SpacesAndTabs)) ++contentStart;
        if (auto line = CommentedLine::make(start, text, syntaxAt(contentStart))) lines.push_back(*line);
    }
    // Blank lines have no say in the choice. allCommented starts out true, so without anyNonBlank
    // a selection of blank lines would count as commented.
    bool anyNonBlank = false, allCommented = true;
    for (const auto &line : lines) {
        if (!line.hasContent()) continue;
        anyNonBlank = true;
        allCommented = allCommented && line.isCommented(text);
    }
    LineCommandPlan plan;
    if (anyNonBlank && allCommented) {
        plan.actionName = u"Uncomment";
        std::vector<TextRange> removals;
        for (const auto &line : lines)
            if (line.hasContent())
                for (const auto &removal : line.removals(text)) removals.push_back(removal);
        removals = sortedByStart(std::move(removals));
        for (auto it = removals.rbegin(); it != removals.rend(); ++it) plan.edits.push_back({*it, {}});
        plan.selections = mapSelections(selections, [&](Offset p) { return mapThroughRemovals(p, removals); });
        return plan;
    }
    plan.actionName = u"Comment";
    std::vector<TextInsertion> insertions;
    for (const auto &line : lines)
        for (auto &insertion : line.insertions()) insertions.push_back(std::move(insertion));
    // The insertions keep their line order for the mapping below, so the back-to-front order is
    // made on a copy.
    auto descending = insertions;
    std::stable_sort(descending.begin(), descending.end(), [](auto &a, auto &b) { return a.at > b.at; });
    for (const auto &insertion : descending) plan.edits.push_back({{insertion.at, 0}, insertion.text});
    plan.selections = mapSelections(selections, [&](Offset p) { return mapThroughInsertions(p, insertions); });
    return plan;
}

// For a selection with a pair, removes the markers found just inside or just outside it, and
// otherwise adds them. A removed marker takes at most one adjoining space along, which matches the
// space that commenting puts there.
std::optional<LineCommandPlan> LineCommands::toggleBlockComment(std::u16string_view originalText,
                                                                const std::vector<TextRange> &selections,
                                                                const CommentSyntaxAt &syntaxAt)
{
    if (selections.empty()) return std::nullopt;
    const auto sorted = sortedByStart(selections);
    // Runs parallel to sorted. It is filled before the first edit, because syntaxAt is asked with
    // offsets of the original text.
    std::vector<std::optional<CommentSyntax::Block>> pairs;
    bool anyPair = false;
    for (const auto &selection : sorted) {
        auto syntax = syntaxAt(selection.location);
        pairs.push_back(syntax ? syntax->block : std::nullopt);
        anyPair = anyPair || pairs.back().has_value();
    }
    if (!anyPair) return std::nullopt;

    LineCommandPlan plan;
    // Each change is made against the text as the earlier ones left it.
    std::u16string text(originalText);
    // Changes the working copy and records the same edit, so the two stay in step. The characters
    // of text may move in memory, so inner and view must not be read after a call.
    auto apply = [&](TextRange range, std::u16string string) {
        text.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), string);
        plan.edits.push_back({range, std::move(string)});
    };
    // The first change names the undo step, also when later selections go the other way.
    auto name = [&](const char16_t *actionName) {
        if (plan.actionName.empty()) plan.actionName = actionName;
    };
    Offset shift = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        TextRange selection = clampToText({sorted[i].location + shift, sorted[i].length}, length(text));
        if (!pairs[i]) {
            plan.selections.push_back(selection);
            continue;
        }
        const auto &open = pairs[i]->open;
        const auto &close = pairs[i]->close;
        const Offset o = length(open), c = length(close);

        // Markers inside the selection.
        if (selection.length >= o + c) {
            Offset ts = selection.location, te = selection.end();
            while (ts < te && isWhiteSpace(unitAt(text, ts), WhiteSpace::Ascii)) ++ts;
            while (te > ts && isWhiteSpace(unitAt(text, te - 1), WhiteSpace::Ascii)) --te;
            const auto inner = std::u16string_view(text).substr(static_cast<size_t>(ts), static_cast<size_t>(te - ts));
            if (te - ts >= o + c && inner.starts_with(open) && inner.ends_with(close)) {
                Offset closeFrom = te - c;
                if (closeFrom - 1 >= ts + o && unitAt(text, closeFrom - 1) == u' ') --closeFrom;
                Offset openEnd = ts + o;
                if (unitAt(text, openEnd) == u' ' && openEnd < closeFrom) ++openEnd;
                // The closing marker goes first, since its removal leaves the offsets of the
                // opening one valid.
                apply({closeFrom, te - closeFrom}, {});
                apply({ts, openEnd - ts}, {});
                name(u"Uncomment");
                plan.selections.push_back({ts, closeFrom - openEnd});
                shift -= (te - closeFrom) + (openEnd - ts);
                continue;
            }
        }
        // Markers outside the selection, across whitespace.
        Offset t = selection.location;
        while (t > 0 && isWhiteSpace(unitAt(text, t - 1), WhiteSpace::Ascii)) --t;
        Offset r = selection.end();
        while (r < length(text) && isWhiteSpace(unitAt(text, r), WhiteSpace::Ascii)) ++r;
        const std::u16string_view view(text);
        if (t >= o && r + c <= length(text) && view.substr(static_cast<size_t>(t - o), open.size()) == open
            && view.substr(static_cast<size_t>(r), close.size()) == close) {
            Offset openEnd = t;
            if (unitAt(text, openEnd) == u' ') ++openEnd;
            Offset closeFrom = r;
            if (closeFrom - 1 >= openEnd && unitAt(text, closeFrom - 1) == u' ') --closeFrom;
            apply({closeFrom, r + c - closeFrom}, {});
            apply({t - o, openEnd - (t - o)}, {});
            name(u"Uncomment");
            // Selects what is left between the markers, including whitespace beyond the one space
            // removed on each side.
            plan.selections.push_back({t - o, closeFrom - openEnd});
            shift -= (r + c - closeFrom) + (openEnd - (t - o));
            continue;
        }
        // Comment.
        name(u"Comment");
        if (!selection.empty()) {
            // Whole lines selected end past the last one's line break: the
            // pair closes on that line, and the break stays after it.
            Offset kept = selection.length;
            // CR LF takes both steps: for "x\r\n" kept goes from 3 to 2 to 1, and just the x is
            // wrapped.
            if (kept > 0 && unitAt(text, selection.location + kept - 1) == u'\n') --kept;
            if (kept > 0 && unitAt(text, selection.location + kept - 1) == u'\r') --kept;
            const std::u16string selected = text.substr(static_cast<size_t>(selection.location), static_cast<size_t>(kept));
            apply({selection.location, kept}, open + u" " + selected + u" " + close);
            plan.selections.push_back({selection.location + o + 1, kept});
        } else {
            apply({selection.location, 0}, open + u"  " + close);
            plan.selections.push_back({selection.location + o + 1, 0});
        }
        shift += o + c + 2;
    }
    return plan;
}

// Looks at the start of the first selection in the order given and at no other.
bool LineCommands::canToggleBlockComment(const std::vector<TextRange> &selections, const CommentSyntaxAt &syntaxAt)
{
    if (selections.empty()) return false;
    const auto syntax = syntaxAt(selections.front().location);
    return syntax && syntax->block;
}

} // namespace tamb::editor
