#include "editor/model/EditorPane.h"

// The selection record only (a plain struct); nothing of the assistant links.
#include "foundation/ask/SelectionAskContext.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/model/TabContent.h"
#include "foundation/ChangedField.h"
#include "foundation/Dispatch.h"
#include "foundation/Utf8.h"
#include "foundation/NginxConfig.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tamb {

std::string PaneOwner::fileTitle(const std::string &url) const { return lastPathComponent(url); }

namespace {

std::string untitledTitle(int number)
{
    return number > 1 ? "Untitled " + std::to_string(number) : std::string("Untitled");
}

} // namespace

std::string firstLineTitle(std::string_view text)
{
    // Up to the first line break of any kind (LF, VT, FF, CR, NEL, LS, PS).
    size_t end = 0;
    while (end < text.size()) {
        const auto c = uint8_t(text[end]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') break;
        if (c == 0xC2 && end + 1 < text.size() && uint8_t(text[end + 1]) == 0x85) break;
        if (c == 0xE2 && end + 2 < text.size() && uint8_t(text[end + 1]) == 0x80 &&
            (uint8_t(text[end + 2]) == 0xA8 || uint8_t(text[end + 2]) == 0xA9))
            break;
        ++end;
    }
    std::string_view line = text.substr(0, end);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    // Counted in characters as the user sees them: a letter with its
    // combining marks is one.
    const QString title = QString::fromUtf8(line.data(), qsizetype(line.size()));
    QString cut;
    int characters = 0;
    for (qsizetype i = 0; i < title.size() && characters < 25; ++characters) {
        qsizetype next = i + 1;
        if (title.at(i).isHighSurrogate() && next < title.size() && title.at(next).isLowSurrogate()) ++next;
        while (next < title.size()) {
            const QChar c = title.at(next);
            const auto category = c.isHighSurrogate() && next + 1 < title.size()
                                      ? QChar::category(QChar::surrogateToUcs4(c, title.at(next + 1)))
                                      : c.category();
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
                category != QChar::Mark_Enclosing && c.unicode() != 0x200D && !(c.unicode() >= 0xFE00 && c.unicode() <= 0xFE0F))
                break;
            next += c.isHighSurrogate() ? 2 : 1;
        }
        cut += title.mid(i, next - i);
        i = next;
    }
    return cut.toStdString();
}

EditorPane::EditorPane(std::weak_ptr<PaneOwner> paneOwner)
    : id(Uuid::random()), owner(std::move(paneOwner)), find(std::make_shared<FindState>()),
      m_text(std::make_shared<std::string>()), m_savedText(m_text), m_textVersion(EditorTab::nextTextVersion()),
      m_self(std::make_shared<EditorPane *>(this))
{
}

EditorPane::~EditorPane()
{
    if (m_untitledTitleWork) m_untitledTitleWork->cancel();
}

void EditorPane::setScheduling(DispatchQueue *mainQueue, Clock *clock)
{
    m_mainQueue = mainQueue;
    m_clock = clock;
}

void EditorPane::setTabs(std::vector<std::shared_ptr<EditorTab>> tabs)
{
    if (storeIfChanged(m_tabs, std::move(tabs))) tabsChanged.emit();
}

void EditorPane::setActiveTabID(std::optional<Uuid> tabID)
{
    if (tabID == m_activeTabID) return;
    const std::optional<Uuid> previous = std::exchange(m_activeTabID, tabID);
    stampActiveTabFocus(previous);
    activeTabChanged.emit();
}

void EditorPane::setText(std::string text)
{
    catchUpText();
    m_textVersion = EditorTab::nextTextVersion();
    if (text != *m_text) {
        ++m_textEdits;
        assignText(std::move(text));
        documentChanged.emit();
    }
    textDidChange();
}

void EditorPane::replaceTextBytes(std::shared_ptr<const std::string> bytes)
{
    if (!bytes) return;
    m_textVersion = EditorTab::nextTextVersion();
    ++m_textEdits;
    takeUpBytes(std::move(bytes));
    documentChanged.emit();
    textDidChange();
}

void EditorPane::assignText(std::string text)
{
    // The saved text may share this one's bytes: a text held only here is
    // reassigned in place (references to it stay good), a shared one is
    // replaced and the saved text keeps the bytes. New bytes are the live
    // text: nothing the editor held is owed to them.
    m_textBehind = false;
    m_textUnwritten = false;
    if (m_text.use_count() == 1)
        *m_text = std::move(text);
    else
        m_text = std::make_shared<std::string>(std::move(text));
}

void EditorPane::assignSavedText(std::string text)
{
    // A saved text equal to the live one (every open, load and save) shares
    // its bytes rather than holding a second copy of the file.
    catchUpText();
    m_savedUnits.reset();
    m_dirtyAnswer.reset();
    if (text == *m_text)
        m_savedText = m_text;
    else
        m_savedText = std::make_shared<const std::string>(std::move(text));
}

void EditorPane::replaceText(std::size_t location, std::size_t length, std::string_view replacement)
{
    catchUpText();
    m_textVersion = EditorTab::nextTextVersion();
    location = std::min(location, m_text->size());
    length = std::min(length, m_text->size() - location);
    if (std::string_view(*m_text).substr(location, length) != replacement) {
        ++m_textEdits;
        // The first edit after an open or a save parts the live text from
        // the saved one.
        if (m_text.use_count() > 1) m_text = std::make_shared<std::string>(*m_text);
        m_text->replace(location, length, replacement);
        documentChanged.emit();
    }
    textDidChange();
}

void EditorPane::noteEditorEdit(bool changed, std::optional<std::size_t> behindBytes)
{
    m_textVersion = EditorTab::nextTextVersion();
    m_textBehind = behindBytes.has_value();
    m_textUnwritten = false;
    m_behindBytes = behindBytes.value_or(0);
    if (changed) ++m_textEdits;
    if (changed) documentChanged.emit();
    textDidChange();
}

void EditorPane::noteEditorEditUnwritten(bool changed, std::size_t liveUnits, std::optional<std::size_t> writtenUnits)
{
    if (writtenUnits && !m_textBehind && m_text == m_savedText) m_savedUnits = *writtenUnits;
    m_textVersion = EditorTab::nextTextVersion();
    m_textBehind = true;
    m_textUnwritten = true;
    m_liveUnits = liveUnits;
    m_behindBytes = 0;
    dropLiveBytes();
    if (changed) ++m_textEdits;
    if (changed) documentChanged.emit();
    textDidChange();
}

void EditorPane::releaseText(std::size_t liveUnits)
{
    // Bytes that are the saved text's are clean for this version as they
    // stand, and the editor's length is the saved text's (the dirty check
    // then needs no count of a large file's units).
    if (m_text == m_savedText) {
        m_dirtyAnswer = std::pair(m_textVersion, false);
        m_savedUnits = liveUnits;
    }
    m_textBehind = true;
    m_textUnwritten = true;
    m_liveUnits = liveUnits;
    m_behindBytes = 0;
    dropLiveBytes();
}

void EditorPane::dropLiveBytes()
{
    if (m_text == m_savedText) return;
    // Bytes held only here are emptied, not freed: a reader that took a
    // reference to the text before the edit holds an empty text, never a
    // freed one. Bytes someone else shares (the storage that loaded them, a
    // reader that keeps them) are theirs to free.
    if (m_text.use_count() == 1) {
        std::string().swap(*m_text);
        m_droppedText = m_text;
    }
    // Stands for the text while it is behind; never written through, as it
    // is shared.
    m_text = std::const_pointer_cast<std::string>(m_savedText);
}

bool EditorPane::textEquals(std::string_view bytes) const
{
    if (isTextUnwritten()) {
        if (bytes.size() < m_liveUnits) return false; // UTF-8 takes at least a byte a unit
        if (const std::optional<bool> equal = editorTextEquals ? editorTextEquals(bytes) : std::nullopt) return *equal;
    }
    return text() == bytes;
}

std::function<std::shared_ptr<const std::string>()> EditorPane::textForWorker() const
{
    // A held text the editor has not taken back yet is written out there
    // from its snapshot, whatever the editor shows meanwhile.
    if (m_heldText)
        return [write = m_heldText->writer()] { return std::make_shared<const std::string>(write()); };
    if (isTextUnwritten() && editorTextWriter) {
        if (std::function<std::string()> write = editorTextWriter())
            return [write = std::move(write)] { return std::make_shared<const std::string>(write()); };
    }
    return [text = sharedText()] { return text; };
}

std::function<bool(std::string_view bytes)> EditorPane::textComparerForWorker() const
{
    if (m_heldText) return [held = m_heldText](std::string_view bytes) { return held->equalsUtf8(bytes); };
    if (m_textBehind) {
        // Bytes still owed a small span are brought up first; a text the
        // pane keeps no bytes of is compared from the editor's snapshot.
        if (isTextUnwritten() && editorHoldText)
            if (std::shared_ptr<const HeldText> held = editorHoldText())
                return [held = std::move(held)](std::string_view bytes) { return held->equalsUtf8(bytes); };
    }
    return [text = sharedText()](std::string_view bytes) { return *text == bytes; };
}

void EditorPane::adoptFileBytes(std::shared_ptr<const std::string> bytes, bool savedChanged)
{
    if (!bytes) return;
    // Bytes still owed an edit take it first (a small span); a text the
    // editor holds, or one held for it, stays unwritten.
    if (m_textBehind && !m_textUnwritten) catchUpText();
    const std::size_t units = isTextUnwritten() ? m_liveUnits : 0;
    const bool unwritten = isTextUnwritten();
    m_heldText.reset();
    replaceBytes(bytes);
    m_savedText = bytes;
    if (unwritten) m_savedUnits = units;
    else if (savedChanged) m_savedUnits.reset();
    m_dirtyAnswer = std::pair(m_textVersion, false);
    if (editorAdoptSavedText) editorAdoptSavedText(m_savedText);
    if (savedChanged) documentChanged.emit();
}

void EditorPane::replaceBytes(std::shared_ptr<const std::string> bytes)
{
    // Bytes held only here are emptied, not freed, so that a reference a
    // reader took to them stays valid.
    if (m_text.use_count() == 1 && m_text != m_savedText && m_text != bytes) {
        std::string().swap(*m_text);
        m_droppedText = m_text;
    }
    m_text = std::const_pointer_cast<std::string>(std::move(bytes));
}

void EditorPane::takeUpBytes(std::shared_ptr<const std::string> bytes)
{
    m_heldText.reset();
    m_textBehind = false;
    m_textUnwritten = false;
    m_behindBytes = 0;
    replaceBytes(std::move(bytes));
}

void EditorPane::loadFileBytes(std::shared_ptr<const std::string> bytes)
{
    if (!bytes) return;
    // The load token first: the editor's text from here on belongs to the
    // text it showed, and nothing writes it over the one loaded now.
    ++m_loadToken;
    takeUpBytes(bytes);
    m_savedText = std::move(bytes);
    m_savedUnits.reset();
    m_dirtyAnswer.reset();
    m_textVersion = EditorTab::nextTextVersion();
    ++m_textEdits;
    documentChanged.emit();
    textDidChange();
}

std::size_t EditorPane::heldTextBytes() const
{
    if (m_text == m_savedText || isTextUnwritten()) return 0;
    return m_text->size();
}

std::size_t EditorPane::savedUnits() const
{
    if (!m_savedUnits) {
        ++m_savedUnitCounts;
        m_savedUnits = utf16Length(*m_savedText);
    }
    return *m_savedUnits;
}

void EditorPane::settleText(std::size_t location, std::size_t length, std::string_view replacement)
{
    m_textBehind = false;
    m_textUnwritten = false;
    location = std::min(location, m_text->size());
    length = std::min(length, m_text->size() - location);
    if (std::string_view(*m_text).substr(location, length) == replacement) return;
    // The saved text (or the editor's storage) may share these bytes.
    if (m_text.use_count() > 1) m_text = std::make_shared<std::string>(*m_text);
    m_text->replace(location, length, replacement);
}

void EditorPane::settleText(std::string text)
{
    m_textBehind = false;
    m_textUnwritten = false;
    // Text undone back to the saved bytes stays the saved bytes' object.
    if (text != *m_text) assignText(std::move(text));
}

void EditorPane::catchUpEditorTextNow() const
{
    // Cleared first: the editor's answer writes through settleText, and
    // nothing it reads may ask again.
    m_textBehind = false;
    ++m_textWriteOuts;
    if (m_heldText) {
        // A held text the editor has not taken back yet is written out from
        // where it is held, whatever the editor shows meanwhile.
        std::shared_ptr<const HeldText> held = std::move(m_heldText);
        m_heldText.reset();
        const_cast<EditorPane *>(this)->settleText(held->utf8());
        return;
    }
    if (catchUpEditorText) catchUpEditorText();
}

std::shared_ptr<const HeldText> EditorPane::takeHeldText()
{
    std::shared_ptr<const HeldText> held = std::exchange(m_heldText, nullptr);
    // The editor's storage is rebuilt from it and edited from then on: the
    // active tab lets go of the snapshot rather than keep the chunks it
    // shares with the storage's old state until the next switch. Not this
    // text's stamp any more, so the next save of the tab's state takes the
    // live text again (as after persisting).
    if (const auto tab = activeTab(); held && tab && tab->text.held() == held) {
        tab->text.clear();
        tab->savedText.clear();
        tab->textVersion = EditorTab::nextTextVersion();
    }
    return held;
}

void EditorPane::textDidChange()
{
    if (!m_isUntitled || m_untitledTitleWork || !m_mainQueue) return;
    if (untitledFirstLine() == m_settledFirstLine) return;
    std::weak_ptr<EditorPane *> weak = m_self;
    // Later edits neither postpone nor repeat the job; it reads the text
    // as it is when it runs.
    m_untitledTitleWork = m_mainQueue->asyncAfter(untitledTitleDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        EditorPane &pane = **self;
        pane.m_untitledTitleWork.reset();
        pane.setSettledFirstLine(pane.untitledFirstLine());
    }, m_clock);
}

namespace {

// firstLineTitle of a text read from its first units, where `lead` answers
// them: once the lead holds a line break, or is the whole text, it holds
// the whole first line. None when it cannot answer, or the first line is
// longer than the longest lead.
std::optional<std::string> firstLineTitleOfLead(const std::function<std::optional<std::u16string>(std::size_t)> &lead)
{
    const auto breaksLine = [](char16_t unit) {
        return unit == u'\n' || unit == u'\v' || unit == u'\f' || unit == u'\r' || unit == 0x85 || unit == 0x2028 ||
               unit == 0x2029;
    };
    for (std::size_t units = 256; units <= 65536; units *= 4) {
        const std::optional<std::u16string> units16 = lead(units);
        if (!units16) break;
        if (units16->size() < units || std::any_of(units16->begin(), units16->end(), breaksLine))
            return firstLineTitle(utf8FromUtf16(*units16));
    }
    return std::nullopt;
}

} // namespace

std::string EditorPane::untitledFirstLine() const
{
    // While the editor (or a tab's held text) holds the text its lead is
    // enough.
    if (m_heldText) {
        const std::shared_ptr<const HeldText> held = m_heldText;
        if (auto title = firstLineTitleOfLead([&](std::size_t units) { return std::optional(held->lead(units)); }))
            return *title;
    } else if (isTextUnwritten() && editorTextLead) {
        if (auto title = firstLineTitleOfLead(editorTextLead)) return *title;
    }
    return firstLineTitle(text());
}

void EditorPane::setSettledFirstLine(std::string line)
{
    if (storeIfChanged(m_settledFirstLine, std::move(line))) documentChanged.emit();
}

void EditorPane::refreshUntitledTitle()
{
    if (m_untitledTitleWork) {
        m_untitledTitleWork->cancel();
        m_untitledTitleWork.reset();
    }
    setSettledFirstLine(m_isUntitled ? untitledFirstLine() : std::string());
}

void EditorPane::setSavedText(std::string text)
{
    if (text == *m_savedText) return;
    assignSavedText(std::move(text));
    documentChanged.emit();
}

void EditorPane::setSavedTextFromText()
{
    catchUpText();
    if (m_savedText == m_text) return;
    const bool changed = *m_savedText != *m_text;
    m_savedText = m_text;
    m_savedUnits.reset();
    m_dirtyAnswer.reset();
    if (editorAdoptSavedText) editorAdoptSavedText(m_savedText);
    if (changed) documentChanged.emit();
}

void EditorPane::setSavedBytes(std::shared_ptr<const std::string> bytes)
{
    if (!bytes || bytes == m_savedText) return;
    const bool changed = *bytes != *m_savedText;
    m_savedText = std::move(bytes);
    m_savedUnits.reset();
    m_dirtyAnswer.reset();
    if (changed) documentChanged.emit();
}

void EditorPane::shareSavedTextOf(const EditorPane &twin)
{
    if (&twin == this || twin.m_textVersion != m_textVersion) return;
    const std::shared_ptr<const std::string> saved = twin.m_savedText;
    const bool clean = !twin.isDirty();
    const bool changed = m_savedText != saved && *m_savedText != *saved;
    m_savedText = saved;
    m_savedUnits = twin.m_savedUnits;
    m_dirtyAnswer.reset();
    if (clean) {
        m_dirtyAnswer = std::pair(m_textVersion, false);
        // Bytes of the text held here, or none (the editor holds it), give
        // way to the saved bytes; bytes still owed an edit stay until the
        // editor writes it into them.
        if (!m_heldText && (!m_textBehind || m_textUnwritten) && m_text != saved) {
            // Emptied, not freed, as when the editor takes the text over.
            if (m_text.use_count() == 1) {
                std::string().swap(*m_text);
                m_droppedText = m_text;
            }
            m_text = std::const_pointer_cast<std::string>(saved);
        }
        if (editorAdoptSavedText) editorAdoptSavedText(saved);
    }
    if (changed) documentChanged.emit();
}

void EditorPane::loadTextOf(const EditorPane &twin)
{
    if (&twin == this) return;
    // The load token first: the editor's text from here on belongs to the
    // document it showed, and nothing writes it over the one loaded now.
    ++m_loadToken;
    takeUpBytes(twin.sharedText());
    m_savedText = twin.m_savedText;
    m_savedUnits = twin.m_savedUnits;
    m_dirtyAnswer.reset();
    m_textVersion = twin.m_textVersion;
    ++m_textEdits;
    documentChanged.emit();
    textDidChange();
}

void EditorPane::setOpenedURL(std::optional<std::string> url)
{
    updateField(m_openedURL, std::move(url), documentChanged);
    if (auto model = owner.lock()) model->recordRecentFile(*this);
}

void EditorPane::setUntitled(bool untitled)
{
    updateField(m_isUntitled, untitled, documentChanged);
}

void EditorPane::setBinary(bool binary)
{
    updateField(m_isBinary, binary, documentChanged);
}

void EditorPane::setLastModDate(std::optional<double> date)
{
    updateField(m_lastModDate, date, documentChanged);
}

void EditorPane::setExternalConflict(bool conflict)
{
    updateField(m_externalConflict, conflict, documentChanged);
}

void EditorPane::setFileGone(bool gone)
{
    updateField(m_fileGone, gone, documentChanged);
}

void EditorPane::bumpLoadToken()
{
    // The editor's held edits belong to the document it shows until now.
    catchUpText();
    ++m_loadToken;
    documentChanged.emit();
}

std::shared_ptr<EditorTab> EditorPane::tabShownAfterRemoving(const EditorTab &tab) const
{
    auto found = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const auto &t) { return t.get() == &tab; });
    if (found == m_tabs.end()) return activeTab();
    const size_t index = size_t(found - m_tabs.begin());
    std::shared_ptr<EditorTab> next;
    for (const auto &candidate : m_tabs)
        if (candidate.get() != &tab && candidate->focusSeq > 0 && (!next || candidate->focusSeq > next->focusSeq)) next = candidate;
    if (!next && m_tabs.size() > 1) next = m_tabs[index > 0 ? index - 1 : 1];
    return next;
}

std::shared_ptr<EditorTab> EditorPane::removeTab(const EditorTab &tab)
{
    auto tabs = m_tabs;
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const auto &t) { return t.get() == &tab; });
    if (found == tabs.end()) return activeTab();
    std::shared_ptr<EditorTab> next = tabShownAfterRemoving(tab);
    tabs.erase(found);
    setTabs(std::move(tabs));
    return next;
}

std::shared_ptr<EditorTab> EditorPane::activeTab() const
{
    if (!m_activeTabID) return nullptr;
    for (const auto &tab : m_tabs)
        if (tab->id == *m_activeTabID) return tab;
    return nullptr;
}

std::optional<size_t> EditorPane::activeTabIndex() const
{
    if (!m_activeTabID) return std::nullopt;
    for (size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i]->id == *m_activeTabID) return i;
    return std::nullopt;
}

void EditorPane::insertTabAfterActive(std::shared_ptr<EditorTab> tab)
{
    auto tabs = m_tabs;
    const auto at = activeTabIndex();
    tabs.insert(at ? tabs.begin() + long(*at) + 1 : tabs.end(), std::move(tab));
    setTabs(std::move(tabs));
}

bool EditorPane::isDocumentActive() const
{
    auto tab = activeTab();
    return !tab || tab->kind == TabKind::Document;
}

std::shared_ptr<EditorTab> EditorPane::recentDocumentTab() const
{
    if (isDocumentActive())
        if (auto tab = activeTab()) return tab;
    std::shared_ptr<EditorTab> recent;
    for (const auto &tab : m_tabs)
        if (tab->kind == TabKind::Document && (!recent || tab->focusSeq > recent->focusSeq)) recent = tab;
    return recent;
}

double EditorPane::minimumWidth() const
{
    auto tab = activeTab();
    return tab && tab->kind == TabKind::Assistant ? 204 : 96;
}

double EditorPane::minimumHeight(bool includingTitle) const
{
    auto tab = activeTab();
    if (tab && tab->kind == TabKind::Assistant) return includingTitle ? 190 : 150;
    return 96;
}

bool EditorPane::isDirty() const
{
    // While the editor holds edits the size they leave answers most
    // questions (a key changes the size), so a key is not held up by
    // writing the text it just changed.
    if (m_isUntitled) return m_textBehind ? (m_textUnwritten ? m_liveUnits : m_behindBytes) != 0 : !m_text->empty();
    if (!m_openedURL) return false;
    // Its file changed on disk under unsaved edits: the text differs from
    // the file whatever it is, even the text last saved or read (an undo or
    // a redo back to it), until a write or a read settles the two.
    if (m_externalConflict) return true;
    // A held text is an edited one.
    if (m_heldText) return true;
    if (isTextUnwritten()) {
        // A text of another length differs; one of the same length (a key
        // and its undo, a letter typed over) is compared with the saved
        // bytes in the editor, once a version.
        if (m_liveUnits != savedUnits()) return true;
        if (m_dirtyAnswer && m_dirtyAnswer->first == m_textVersion) return m_dirtyAnswer->second;
        if (const std::optional<bool> equal = editorTextEquals ? editorTextEquals(*m_savedText) : std::nullopt) {
            m_dirtyAnswer = std::pair(m_textVersion, !*equal);
            return !*equal;
        }
    } else if (m_textBehind && m_behindBytes != m_savedText->size()) {
        return true;
    }
    catchUpText();
    return m_text != m_savedText && *m_text != *m_savedText;
}

std::optional<EditorTextSnapshot> EditorPane::activeTextSnapshot() const
{
    auto tab = activeTab();
    if (!tab || tab->kind != TabKind::Document || previewKind(*tab) != 2 || !editorTextSnapshot) return std::nullopt;
    return editorTextSnapshot();
}

std::function<std::optional<SelectionAskContext>()> EditorPane::selectionAskContext() const
{
    auto tab = activeTab();
    const std::optional<Uuid> activeID = tab ? std::optional(tab->id) : std::nullopt;
    if (selectionAskSource && m_selectionAskSourceOwner == activeID) return selectionAskSource;
    if (!tab || tab->kind != TabKind::Document || previewKind(*tab) != 2) return nullptr;
    return editorSelectionAsk;
}

void EditorPane::registerSelectionAskSource(const Uuid &tabID, std::function<std::optional<SelectionAskContext>()> source)
{
    m_selectionAskSourceOwner = tabID;
    selectionAskSource = std::move(source);
}

void EditorPane::clearSelectionAskSource(const Uuid &tabID)
{
    if (m_selectionAskSourceOwner != tabID) return;
    m_selectionAskSourceOwner.reset();
    selectionAskSource = nullptr;
}

std::optional<std::string> EditorPane::urlForTab(const EditorTab &tab) const
{
    if (tab.kind != TabKind::Document) return std::nullopt;
    if (isActive(tab)) return m_openedURL;
    return tab.url;
}

std::optional<std::string> EditorPane::resolvedURLForTab(const EditorTab &tab) const
{
    if (auto url = urlForTab(tab)) return url;
    auto file = tab.fileURL();
    if (!file) return std::nullopt;
    if (auto model = owner.lock()) return model->canonicalFileURL(*file);
    return file;
}

const std::string &EditorPane::textForTab(const EditorTab &tab) const
{
    return tab.kind == TabKind::Document && isActive(tab) ? text() : tab.text.str();
}

std::string EditorPane::textCopyForTab(const EditorTab &tab) const
{
    return tab.kind == TabKind::Document && isActive(tab) ? text() : tab.text.copy();
}

std::function<std::shared_ptr<const std::string>()> EditorPane::textForWorkerOfTab(const EditorTab &tab) const
{
    return tab.kind == TabKind::Document && isActive(tab) ? textForWorker() : tab.text.forWorker();
}

bool EditorPane::isTabUntitled(const EditorTab &tab) const
{
    switch (tab.kind) {
    case TabKind::Document: return isActive(tab) ? m_isUntitled : tab.isUntitled;
    case TabKind::Assistant: return tab.assistantState && tab.assistantState->isUntitled();
    default: return false;
    }
}

int EditorPane::previewKind(const EditorTab &tab) const
{
    if (tab.kind != TabKind::Document || !tab.previewing) return 2;
    if (isActive(tab) ? m_isBinary : tab.isBinary) return 2;
    auto url = urlForTab(tab);
    if (!url) url = tab.url;
    return url ? tamb::previewKind(*url) : 2;
}

std::optional<std::string> EditorPane::languageForTab(const EditorTab &tab) const
{
    auto url = urlForTab(tab);
    if (!url) return std::nullopt;
    const std::filesystem::path path(*url);
    if (!path.extension().empty() && path.extension() != ".") return std::nullopt;
    if (NginxConfig::isConfigFile(path))
        if (const auto *nginx = wordloom::CodeLanguage::languageNamed("nginx")) return nginx->tsName;
    // The lead only: the tab bar asks whenever it draws the tab, and the
    // editor holding the text answers from its storage without writing the
    // text out.
    std::optional<std::u16string> fromEditor;
    if (isActive(tab) && m_heldText) fromEditor = m_heldText->lead(2048);
    else if (isActive(tab) && isTextUnwritten() && editorTextLead) fromEditor = editorTextLead(2048);
    else if (!isActive(tab) && tab.text.isHeld()) fromEditor = tab.text.held()->lead(2048);
    std::u16string lead;
    if (fromEditor) {
        lead = std::move(*fromEditor);
    } else {
        const std::string &text = textForTab(tab);
        lead = QString::fromUtf8(text.data(), qsizetype(std::min<size_t>(text.size(), 2048 * 4))).left(2048).toStdU16String();
    }
    return wordloom::CodeLanguage::detect(path, std::u16string_view(lead)).tsName;
}

std::string EditorPane::tabToolTip(const EditorTab &tab) const
{
    auto model = owner.lock();
    const auto relative = [&](const std::string &url) { return model ? model->relativePath(url) : url; };
    if (tab.kind == TabKind::Diff && tab.url) return "Diff \u2014 " + relative(*tab.url);
    auto url = urlForTab(tab);
    if (!url) {
        static const char *suffixes[] = {"", " (diff)", " (preview)", "", ""};
        return tabTitle(tab) + suffixes[std::clamp(contentKind(tab), 0, 3)];
    }
    std::string tip = relative(*url);
    std::error_code error;
    if (std::filesystem::is_symlink(*url, error)) {
        auto target = std::filesystem::read_symlink(*url, error);
        if (!error) tip += " \u2192 " + target.string();
    }
    return tip;
}

std::optional<RGBColor> EditorPane::activeWebPageThemeColor() const
{
    auto tab = activeTab();
    if (!tab) return std::nullopt;
    if (tab->webPageThemeColor()) return tab->webPageThemeColor();
    return tab->webPageBackground();
}

std::optional<RGBColor> EditorPane::activeWebPageBackground() const
{
    auto tab = activeTab();
    return tab ? tab->webPageBackground() : std::nullopt;
}

void EditorPane::keepUndoHistoryOn(EditorTab &tab) const
{
    if (captureUndoState)
        if (std::shared_ptr<const EditorUndoSnapshot> state = captureUndoState()) tab.undoState = std::move(state);
    tab.restoreUndoOnLoad = tab.undoState != nullptr;
}

void EditorPane::saveActiveTabState(bool forPersisting)
{
    auto tab = activeTab();
    if (!tab) return;
    if (tab->kind == TabKind::Terminal) tab->findPresented = find->isPresented();
    if (tab->kind != TabKind::Document) return;
    if (!hasDocument() && !m_isBinary) return; // nothing loaded into the editor yet
    takeEditorEdits();
    // A clean file persists without its text, so its editor need not write
    // the text out (the dirty check answers without it). A file gone from
    // disk is not clean: the text is its only copy, kept as edits are.
    const bool dirty = isDirty();
    const bool cleanFile = m_openedURL && !m_isUntitled && !dirty && !m_fileGone;
    // Equal stamps are the same text: a tab that already holds this
    // version (saved again with no edit between) is not given it again.
    // The stamp is the text's alone, though: a save through another pane
    // showing the file gives this one new saved bytes under the same stamp,
    // and a tab that kept the old ones beside the text would be stored as
    // edits made against an older file.
    if (cleanFile && forPersisting && !tab->transient) {
        // A large file would otherwise be held twice (three times with its
        // saved text) for as long as its tab is active.
        const bool holdsThisText = tab->textVersion == m_textVersion && tab->savedText.sharesBytesWith(m_savedText);
        if (!holdsThisText && (!tab->text.empty() || !tab->savedText.empty())) {
            tab->text.clear();
            tab->savedText.clear();
            tab->textVersion = EditorTab::nextTextVersion();
        }
    } else if (cleanFile) {
        // The text is the saved text: the tab shares its bytes, with no
        // write-out and no copy.
        tab->text = TabText::sharing(m_savedText);
        tab->savedText = TabText::sharing(m_savedText);
        tab->textVersion = m_textVersion;
    } else {
        if (tab->textVersion != m_textVersion || (!tab->text.isHeld() && !tab->text.sharesBytesWith(m_text))) {
            // An edited text is put away as the editor holds it (a snapshot
            // of its storage, whose ASCII still reads the file's bytes), not
            // written out, even when a reader had the pane's bytes written;
            // otherwise the pane's bytes are shared, and the pane edits a
            // copy of them later.
            // A held text the editor has not taken back yet goes back as it
            // is held.
            std::shared_ptr<const HeldText> held =
                !dirty ? nullptr : m_heldText ? m_heldText : editorHoldText ? editorHoldText() : nullptr;
            if (held) {
                tab->text = TabText::holding(std::move(held));
            } else {
                catchUpText();
                tab->text = TabText::sharing(m_text);
            }
        }
        tab->textVersion = m_textVersion;
        if (!tab->savedText.sharesBytesWith(m_savedText)) tab->savedText = TabText::sharing(m_savedText);
    }
    tab->url = m_openedURL;
    tab->isUntitled = m_isUntitled;
    tab->isBinary = m_isBinary;
    tab->lastModDate = m_lastModDate;
    tab->externalConflict = m_externalConflict;
    tab->fileGone = m_fileGone;
    if (currentViewState)
        if (auto state = currentViewState()) m_viewState = *state;
    tab->viewState = m_viewState;
    tab->findPresented = find->isPresented();
    tab->findShowReplace = find->showReplace();
}

void EditorPane::releasePersistedTabText(std::size_t bytes)
{
    auto tab = activeTab();
    if (!tab || tab->kind != TabKind::Document || tab->transient || (!hasDocument() && !m_isBinary)) return;
    if (tab->textVersion != m_textVersion || !isDirty()) return;
    if (!tab->text.isHeld() && tab->text.size() < bytes) return;
    tab->text.clear();
    tab->savedText.clear();
    // No longer this text's stamp: the next save of the tab's state copies.
    tab->textVersion = EditorTab::nextTextVersion();
}

void EditorPane::restoreFromTab(const EditorTab &tab)
{
    setActiveTabID(tab.id);
    routeFind();
    if (tab.kind == TabKind::Terminal) {
        find->setPresented(tab.findPresented, false);
        find->search();
        return;
    }
    if (tab.kind != TabKind::Document) return;
    loadDocument(tab);
    // Routed once more now that the live document is this tab's: whether
    // it previews (and so which engine searches it) depends on its file.
    routeFind();
    find->setPresented(tab.findPresented, tab.findShowReplace);
    find->search();
}

void EditorPane::loadDocument(const EditorTab &tab)
{
    // The outgoing text is written out only when no tab took it as it is.
    const bool kept = std::any_of(m_tabs.begin(), m_tabs.end(), [&](const std::shared_ptr<EditorTab> &other) {
        return other && other.get() != &tab && other->kind == TabKind::Document && other->textVersion == m_textVersion;
    });
    if (!kept) catchUpText();
    ++m_loadToken;
    m_openedURL = tab.kind == TabKind::Document && !tab.isUntitled ? tab.url : std::nullopt;
    m_isUntitled = tab.kind == TabKind::Document && tab.isUntitled;
    m_isBinary = tab.isBinary;
    m_heldText.reset();
    if (tab.text.isHeld()) {
        // The editor takes the held text back as it is (see heldText); until
        // then a reader gets it written out from there.
        m_savedText = tab.savedText.shared();
        m_savedUnits.reset();
        m_dirtyAnswer.reset();
        dropLiveBytes();
        m_heldText = tab.text.held();
        m_textBehind = true;
        m_textUnwritten = true;
        m_liveUnits = m_heldText->units();
        m_behindBytes = 0;
    } else {
        // Shared with the tab, not copied: the pane edits a copy of bytes
        // anyone else holds.
        m_textBehind = false;
        m_textUnwritten = false;
        m_text = std::const_pointer_cast<std::string>(tab.text.shared());
        m_savedText = tab.savedText.shared();
        if (m_savedText != m_text && m_savedText->size() == m_text->size() && *m_savedText == *m_text) m_savedText = m_text;
        m_savedUnits.reset();
        m_dirtyAnswer.reset();
    }
    // The version travels with the text, so a tab that goes out and comes
    // back unedited keeps caches keyed by it valid.
    m_textVersion = tab.textVersion;
    ++m_textEdits;
    m_lastModDate = tab.lastModDate;
    m_externalConflict = tab.externalConflict;
    m_fileGone = tab.fileGone;
    m_viewState = tab.viewState;
    m_pendingViewState = tab.viewState;
    if (m_untitledTitleWork) {
        m_untitledTitleWork->cancel();
        m_untitledTitleWork.reset();
    }
    m_settledFirstLine = m_isUntitled ? untitledFirstLine() : std::string();
    documentChanged.emit();
    if (auto model = owner.lock()) model->recordRecentFile(*this);
}

void EditorPane::routeFind()
{
    auto tab = activeTab();
    if (!tab) return;
    FindEngine *engine = find->engine();
    bool allowsReplace = false;
    bool countAvailable = true;
    switch (tab->kind) {
    case TabKind::Diff: engine = tab->diffFind.get(); break; // none until the diff view first shows text
    case TabKind::Assistant:
        if (tab->assistantState)
            if (auto *prose = tab->assistantState->findEngine(find)) engine = prose;
        break;
    case TabKind::Terminal:
        if (tab->terminalSession)
            if (auto *terminal = tab->terminalSession->findEngine(find)) engine = terminal;
        break;
    case TabKind::Document:
        switch (previewKind(*tab)) {
        case 0: engine = tab->previewFind.get(); break;
        case 1:
            engine = nullptr;
            countAvailable = false;
            break;
        default:
            engine = documentFindEngine.lock().get();
            allowsReplace = true;
            break;
        }
        break;
    }
    // Only the diff's engine caps its count: another engine's count never
    // reads as capped.
    if (engine != find->engine()) find->setCountCapped(false);
    find->setEngine(engine);
    find->setAllowsReplace(allowsReplace);
    find->setCountAvailable(countAvailable);
}

void EditorPane::clearDocument()
{
    // A held text not taken back is let go, not written out.
    if (m_heldText) {
        m_heldText.reset();
        m_textBehind = m_textUnwritten = false;
    }
    catchUpText();
    ++m_loadToken;
    m_openedURL.reset();
    m_isUntitled = false;
    m_isBinary = false;
    ++m_textEdits;
    assignText({});
    assignSavedText({});
    m_lastModDate.reset();
    m_externalConflict = false;
    m_fileGone = false;
    m_pendingViewState.reset();
    m_viewState = {};
    documentChanged.emit();
    refreshUntitledTitle();
}

void EditorPane::stampActiveTabFocus()
{
    auto tab = activeTab();
    if (!tab) return;
    auto model = owner.lock();
    tab->focusSeq = model ? model->nextFocusSequence() : 0;
}

void EditorPane::stampActiveTabFocus(const std::optional<Uuid> &previous)
{
    if (!m_activeTabID || m_activeTabID == previous) return;
    stampActiveTabFocus();
}

void EditorPane::focusActiveTab()
{
    auto tab = activeTab();
    if (tab && tab->kind == TabKind::Terminal && tab->terminalSession) {
        tab->terminalSession->focus();
        return;
    }
    const std::optional<Uuid> activeID = tab ? std::optional(tab->id) : std::nullopt;
    if (focusActiveContent && focusActiveContentOwner == activeID) {
        focusActiveContent();
        return;
    }
    const bool previewing = tab && tab->kind == TabKind::Document && previewKind(*tab) != 2;
    // A binary document's view is its content: the editor beneath it
    // holds no text of the file.
    const bool binary = tab && tab->kind == TabKind::Document && m_isBinary;
    if (tab && (tab->kind != TabKind::Document || previewing || binary)) {
        focusOnRegistration = tab->id;
        return;
    }
    if (focusEditor) focusEditor();
}

void EditorPane::registerFocusActiveContent(const Uuid &tabID, std::function<void()> focus)
{
    focusActiveContentOwner = tabID;
    focusActiveContent = std::move(focus);
    if (focusOnRegistration == tabID) {
        focusOnRegistration.reset();
        if (focusActiveContent) focusActiveContent();
    }
}

void EditorPane::clearFocusActiveContent(const Uuid &tabID)
{
    if (focusActiveContentOwner != tabID) return;
    focusActiveContentOwner.reset();
    focusActiveContent = nullptr;
}

bool EditorPane::pendingRevealIsDue() const
{
    if (!pendingReveal) return false;
    if (!pendingReveal->url) return true;
    return m_openedURL && *m_openedURL == *pendingReveal->url;
}

std::optional<EditorPane::StagedReveal> EditorPane::takeDueReveal()
{
    if (!pendingRevealIsDue()) return std::nullopt;
    auto reveal = std::move(pendingReveal);
    pendingReveal.reset();
    return reveal;
}

std::string EditorPane::tabTitle(const EditorTab &tab) const
{
    switch (tab.kind) {
    case TabKind::Document: return documentTabTitle(tab);
    case TabKind::Terminal:
        if (tab.terminalSession && !tab.terminalSession->title().empty()) return tab.terminalSession->title();
        return "Terminal";
    case TabKind::Assistant: {
        if (!tab.assistantState) return "Assistant";
        std::string text = tab.assistantState->title();
        if (text.empty()) return "Assistant";
        // Cut at 80 Unicode scalars, never inside a UTF-8 sequence.
        const size_t cut = leadingScalars(text, 80).size();
        if (cut >= text.size()) return text;
        text.resize(cut);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        return text + "\u2026";
    }
    case TabKind::Diff: {
        // A diff made from its DiffSpec alone names the file it compares.
        auto url = tab.fileURL();
        return url ? lastPathComponent(*url) : "Diff";
    }
    }
    return "";
}

std::string EditorPane::documentTabTitle(const EditorTab &tab) const
{
    const bool active = isActive(tab);
    if (active ? m_isUntitled : tab.isUntitled) {
        std::string settled;
        if (active) settled = m_settledFirstLine;
        else if (const std::shared_ptr<const HeldText> &held = tab.text.held())
            settled = firstLineTitleOfLead([&](std::size_t units) { return std::optional(held->lead(units)); })
                          .value_or(firstLineTitle(tab.text));
        else settled = firstLineTitle(tab.text);
        return settled.empty() ? untitledTitle(tab.untitledNumber) : settled;
    }
    const auto &url = active ? m_openedURL : tab.url;
    if (!url) return "Untitled";
    if (auto model = owner.lock()) return model->fileTitle(*url);
    return lastPathComponent(*url);
}

std::optional<std::string> EditorPane::documentTitle() const
{
    if (m_openedURL) return lastPathComponent(*m_openedURL);
    if (!m_isUntitled) return std::nullopt;
    if (!m_settledFirstLine.empty()) return m_settledFirstLine;
    auto tab = activeTab();
    return untitledTitle(tab ? tab->untitledNumber : 0);
}

std::optional<std::string> EditorPane::activeTabTitle() const
{
    auto tab = activeTab();
    if (!tab || tab->kind == TabKind::Document) return documentTitle();
    return tabTitle(*tab);
}

int EditorPane::contentKind(const EditorTab &tab) const
{
    if (tab.kind == TabKind::Diff) return 1;
    if (tab.kind != TabKind::Document) return 0;
    return previewKind(tab) != 2 ? 2 : 3;
}

} // namespace tamb
