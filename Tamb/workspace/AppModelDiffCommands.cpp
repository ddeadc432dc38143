// What the menus ask of the active diff tab: stepping through its changes,
// revealing hidden context near the selection, and the editor's line and
// cursor commands carried out on its editable side. A line command is
// computed by the editor's own line transforms over the tab's buffer and
// then takes the path of a typed edit: applied, recorded for undo,
// re-diffed.

#include "workspace/AppModel.h"

#include "editor/commands/CommentSyntax.h"
#include "editor/commands/Indentation.h"
#include "editor/commands/LineEdits.h"
#include "editor/model/EditorConfig.h"
#include "foundation/DefaultsStore.h"
#include "foundation/LineUtilities.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/Utf8.h"
#include "git/diff/DiffExpansion.h"

#include <algorithm>
#include <cstdlib>

namespace tamb {

namespace {

using Kind = DiffDocument::Row::Kind;

bool isChangeRow(const DiffDocument::Row &row)
{
    return row.kind == Kind::Addition || row.kind == Kind::Removal;
}

bool changeRunStartsAt(const std::vector<DiffDocument::Row> &rows, size_t index)
{
    return isChangeRow(rows[index]) && (index == 0 || !isChangeRow(rows[index - 1]));
}

bool isBlankOrTab(char16_t unit)
{
    return unit == u' ' || unit == u'\t';
}

// How the file indents and breaks lines, as its diff's line commands use
// them: inferred from the text, refined by the file's editorconfig.
struct LineSettings {
    std::u16string unit;
    IndentUnit indentation;
    std::u16string lineBreak;
};

// `head` is the buffer's start, as far as the indentation's inference
// reads; `bytes` the whole buffer.
LineSettings lineSettingsFor(std::u16string_view head, std::string_view bytes, const std::optional<std::string> &url)
{
    LineSettings settings;
    std::optional<std::filesystem::path> path;
    if (url) path = std::filesystem::path(*url);
    settings.indentation = editor::Indentation::detect(head, path);
    std::optional<EditorConfigLineEnding> ending;
    if (url) {
        const EditorConfigProperties properties = EditorConfigStore::shared().properties(*url);
        const auto [usesTabs, width] = properties.indentUnit(settings.indentation.usesTabs, settings.indentation.width);
        settings.indentation = {usesTabs, width};
        ending = properties.endOfLine;
    }
    settings.unit = settings.indentation.unit();
    if (ending)
        settings.lineBreak = *ending == EditorConfigLineEnding::LF ? u"\n" : *ending == EditorConfigLineEnding::CR ? u"\r" : u"\r\n";
    else
        settings.lineBreak = bytes.find("\r\n") != std::string_view::npos ? u"\r\n" : u"\n";
    return settings;
}

// The start of the buffer that the indentation's inference (and the
// comment syntax's look at the content) reads: its first units, as many as
// the inference takes, or all of it.
std::u16string bufferHead(std::string_view bytes)
{
    constexpr std::size_t units = editor::Indentation::maxInferredUnits;
    std::optional<std::size_t> end = utf8OffsetOfUtf16(bytes, units);
    if (!end) end = utf8OffsetOfUtf16(bytes, units + 1); // the cut falls inside a character of two units
    return utf16FromUtf8(end ? bytes.substr(0, *end) : bytes);
}

// The lines a line command reads, as UTF-16: the selection's own and, on
// each side, at least two whole lines more where the buffer has them (the
// line a move swaps with, the break a deleted last line goes with), so
// that the command comes out as it would over the whole buffer. None when
// the selection does not fall on characters of the buffer (the whole
// buffer is read then).
struct LineWindow {
    std::ptrdiff_t start = 0; // UTF-16 offset of the window in the buffer
    std::u16string text;
    TextRange selection; // within the window
};

std::optional<LineWindow> lineWindow(std::string_view bytes, TextRange selection)
{
    if (selection.location < 0 || selection.length < 0) return std::nullopt;
    const std::optional<std::size_t> from = utf8OffsetOfUtf16(bytes, std::size_t(selection.location));
    if (!from) return std::nullopt;
    const std::optional<std::size_t> extent = utf8OffsetOfUtf16(bytes.substr(*from), std::size_t(selection.length));
    if (!extent) return std::nullopt;
    // A line feed always ends a line, whatever breaks the lines near it.
    std::size_t begin = *from;
    for (int lines = 0; lines < 3 && begin > 0; ++lines) {
        const std::size_t feed = bytes.rfind('\n', begin - 1);
        begin = feed == std::string_view::npos ? 0 : feed;
    }
    if (begin > 0) ++begin;
    std::size_t end = *from + *extent;
    for (int lines = 0; lines < 3 && end < bytes.size(); ++lines) {
        const std::size_t feed = bytes.find('\n', end);
        end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    }
    LineWindow window;
    window.start = selection.location - std::ptrdiff_t(utf16Length(bytes.substr(begin, *from - begin)));
    window.text = utf16FromUtf8(bytes.substr(begin, end - begin));
    window.selection = {selection.location - window.start, selection.length};
    return window;
}

TextRange clampedSelection(TextRange selection, std::ptrdiff_t length)
{
    const std::ptrdiff_t location = std::clamp<std::ptrdiff_t>(selection.location, 0, length);
    return {location, std::clamp<std::ptrdiff_t>(selection.length, 0, length - location)};
}

std::optional<editor::LineEdits::Result> insertLineAbove(std::u16string_view text, TextRange selection,
                                                         const LineSettings &settings)
{
    const TextRange lines = lineRangeOf(text, selection);
    const std::ptrdiff_t start = lines.location;
    std::u16string indentation = lineIndentation(start, text);
    std::ptrdiff_t at = start;
    while (at < std::ptrdiff_t(text.size()) && isBlankOrTab(text[size_t(at)])) ++at;
    if (at < std::ptrdiff_t(text.size()) && (text[size_t(at)] == u')' || text[size_t(at)] == u']' || text[size_t(at)] == u'}'))
        indentation += settings.unit;
    const std::ptrdiff_t caret = start + std::ptrdiff_t(indentation.size());
    return editor::LineEdits::Result{{start, 0}, indentation + settings.lineBreak, {caret, 0}};
}

std::optional<editor::LineEdits::Result> insertLineBelow(std::u16string_view text, TextRange selection,
                                                         const LineSettings &settings)
{
    const TextRange lines = lineRangeOf(text, selection);
    std::u16string indentation = lineIndentation(lines.location, text);
    const char16_t last = lastNonBlankCharacter(lines, text);
    if (last == u'{' || last == u'[' || last == u'(') indentation += settings.unit;
    const std::ptrdiff_t end = lines.end();
    const bool endsWithBreak = !lines.empty() && end <= std::ptrdiff_t(text.size()) && end > 0 &&
                               (text[size_t(end - 1)] == u'\n' || text[size_t(end - 1)] == u'\r');
    if (endsWithBreak) {
        const std::ptrdiff_t caret = end + std::ptrdiff_t(indentation.size());
        return editor::LineEdits::Result{{end, 0}, indentation + settings.lineBreak, {caret, 0}};
    }
    const std::ptrdiff_t caret = end + std::ptrdiff_t(settings.lineBreak.size() + indentation.size());
    return editor::LineEdits::Result{{end, 0}, settings.lineBreak + indentation, {caret, 0}};
}

std::optional<editor::LineEdits::Result> shiftLines(bool right, std::u16string_view text, TextRange selection,
                                                    const LineSettings &settings)
{
    const TextRange lines = lineRangeOf(text, selection);
    if (lines.empty()) return std::nullopt;
    std::vector<editor::LineEdits::Splice> splices;
    const std::ptrdiff_t length = std::ptrdiff_t(text.size());
    for (std::ptrdiff_t start = lines.location; start < lines.end(); start = lineEndAt(text, start)) {
        if (right) {
            splices.push_back({{start, 0}, settings.unit, true});
            continue;
        }
        if (text[size_t(start)] == u'\t') {
            splices.push_back({{start, 1}, u"", false});
            continue;
        }
        const int most = settings.indentation.usesTabs || settings.indentation.width < 2 ? 1 : settings.indentation.width;
        std::ptrdiff_t spaces = 0;
        while (spaces < most && start + spaces < length && text[size_t(start + spaces)] == u' ') ++spaces;
        if (spaces > 0) splices.push_back({{start, spaces}, u"", false});
    }
    if (splices.empty()) return std::nullopt;
    return editor::LineEdits::applySplices(lines, text, std::move(splices), selection);
}

} // namespace

// ---- Navigation ----

std::optional<AppModel::ActiveDiff> AppModel::activeDiffTabWithDocument() const
{
    auto tab = m_panes.activeTab();
    if (!tab || tab->kind != TabKind::Diff || !tab->diffDocument()) return std::nullopt;
    return ActiveDiff{tab, tab->diffDocument()};
}

void AppModel::jumpToDiffChange(bool forward)
{
    const auto active = activeDiffTabWithDocument();
    if (!active || active->document->rows.empty()) return;
    const auto &rows = active->document->rows;
    const std::optional<size_t> selected = active->tab->diffSelectedRow ? active->tab->diffSelectedRow() : std::nullopt;
    std::optional<size_t> target;
    if (forward) {
        const std::ptrdiff_t from = selected ? std::ptrdiff_t(*selected) : -1;
        for (size_t i = size_t(from + 1); i < rows.size(); ++i)
            if (changeRunStartsAt(rows, i)) {
                target = i;
                break;
            }
    } else {
        const size_t from = selected ? std::min(*selected, rows.size()) : rows.size();
        for (size_t i = from; i-- > 0;)
            if (changeRunStartsAt(rows, i)) {
                target = i;
                break;
            }
    }
    if (target && active->tab->diffRevealRow) active->tab->diffRevealRow(*target);
}

void AppModel::expandNearestDiffContext()
{
    const auto active = activeDiffTabWithDocument();
    if (!active) return;
    const std::optional<size_t> selected = active->tab->diffSelectedRow ? active->tab->diffSelectedRow() : std::nullopt;
    const std::ptrdiff_t row = selected ? std::ptrdiff_t(*selected) : 0;
    std::vector<DiffExpansion::Expander> expanders = DiffExpansion::expanders(*active->document);
    if (expanders.empty()) return;
    std::stable_sort(expanders.begin(), expanders.end(), [](const auto &a, const auto &b) { return a.row < b.row; });
    const DiffExpansion::Expander *nearest = &expanders.front();
    for (const auto &expander : expanders)
        if (std::abs(std::ptrdiff_t(expander.row) - row) < std::abs(std::ptrdiff_t(nearest->row) - row)) nearest = &expander;
    m_diffFiles.expandDiff(active->tab, *nearest);
}

bool AppModel::canExpandDiffContext() const
{
    const auto active = activeDiffTabWithDocument();
    return active && DiffExpansion::hasHiddenContext(*active->document);
}

// ---- Line and cursor commands ----

std::shared_ptr<EditorTab> AppModel::activeDiffTab() const
{
    auto pane = activePane();
    auto tab = pane ? pane->activeTab() : nullptr;
    if (!tab || tab->kind != TabKind::Diff || !tab->hasEditableDiff()) return nullptr;
    return tab;
}

void AppModel::flipDiffIgnoresWhitespace()
{
    if (hooks.flipDiffIgnoresWhitespace) return hooks.flipDiffIgnoresWhitespace();
    m_core.services.defaults->setBool("diffIgnoresWhitespace", !boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false));
    m_diffFiles.reloadDiffsForWhitespace();
}

bool AppModel::canPerformDiffLineCommand() const
{
    auto tab = activeDiffTab();
    return tab && tab->diffBufferSelection && tab->diffBufferSelection().has_value();
}

bool AppModel::performDiffLineCommand(DiffLineCommand command)
{
    auto tab = activeDiffTab();
    if (!tab || !tab->diffBufferSelection) return false;
    const std::optional<TextRange> asked = tab->diffBufferSelection();
    if (!asked) return false;
    // The rows the selection names belong to a base git no longer has.
    if (m_diffEdits.isRereadingDiffBase(*tab)) {
        setWarning(EditorWarning::make("The diff is being read again: git's index changed. Try again in a moment."));
        return true;
    }
    const std::string_view bytes = tab->text.str();
    const std::optional<std::string> url = tab->diffSpec ? std::optional(tab->diffSpec->url) : std::nullopt;
    // The command reads the lines around the selection, not the whole
    // buffer; Sort Lines on a single line sorts the whole buffer, and reads
    // all of it.
    std::optional<LineWindow> window = lineWindow(bytes, *asked);
    if (window && command == DiffLineCommand::SortLines) {
        const TextRange block = editor::LineEdits::lineBlock(window->text, window->selection);
        if (lineEndAt(window->text, block.location) >= block.end()) window.reset();
    }
    if (!window) {
        window.emplace();
        window->text = utf16FromUtf8(bytes);
        window->selection = clampedSelection(*asked, std::ptrdiff_t(window->text.size()));
    }
    const std::u16string &text = window->text;
    const TextRange selection = window->selection;
    const std::u16string head = bufferHead(bytes);
    const LineSettings settings = lineSettingsFor(head, bytes, url);

    using editor::LineEdits;
    std::optional<LineEdits::Result> change;
    switch (command) {
    case DiffLineCommand::DeleteLine: change = LineEdits::deleteLine(text, selection); break;
    case DiffLineCommand::Duplicate: change = LineEdits::duplicate(text, selection, settings.lineBreak); break;
    case DiffLineCommand::InsertLineAbove: change = insertLineAbove(text, selection, settings); break;
    case DiffLineCommand::InsertLineBelow: change = insertLineBelow(text, selection, settings); break;
    case DiffLineCommand::ShiftRight: change = shiftLines(true, text, selection, settings); break;
    case DiffLineCommand::ShiftLeft: change = shiftLines(false, text, selection, settings); break;
    case DiffLineCommand::ToggleComment: {
        std::optional<std::filesystem::path> path;
        if (url) path = std::filesystem::path(*url);
        const auto syntax = editor::CommentSyntax::forFile(path, std::u16string_view(head));
        if (!syntax) return true;
        change = LineEdits::toggleComment(text, selection, *syntax);
        break;
    }
    case DiffLineCommand::SortLines: change = LineEdits::sortLines(text, selection, settings.lineBreak); break;
    case DiffLineCommand::MoveLineUp: change = LineEdits::moveLine(true, text, selection); break;
    case DiffLineCommand::MoveLineDown: change = LineEdits::moveLine(false, text, selection); break;
    }
    if (!change) return true;
    change->range.location += window->start;
    change->selection.location += window->start;
    if (!change->range.empty() || !change->replacement.empty()) {
        const int origin = !change->range.empty() ? 2 : 0;
        if (auto replaced = m_diffEdits.applyDiffEdit(tab, change->range.location, change->range.length, change->replacement)) {
            m_diffEdits.recordDiffUndo(tab, change->range.location, change->replacement, *replaced, origin);
            m_diffEdits.scheduleRediff(tab);
        }
    }
    tab->diffPendingCarets = std::vector<TextRange>{change->selection};
    return true;
}

bool AppModel::canPerformDiffCursorCommand() const
{
    auto tab = activeDiffTab();
    return tab && tab->diffPlaceCursors;
}

bool AppModel::performDiffCursorCommand(DiffCursorCommand command)
{
    auto tab = activeDiffTab();
    if (!tab || !tab->diffPlaceCursors) return false;
    tab->diffPlaceCursors(command);
    return true;
}

} // namespace tamb
