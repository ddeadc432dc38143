#include "editor/model/EditorPane.h"

#include "editor/model/TabContent.h"

#include <algorithm>

namespace tamb {

std::string lastPathComponent(const std::string &path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos || trimmed == "/") return trimmed;
    return trimmed.substr(slash + 1);
}

EditorPane::EditorPane(std::weak_ptr<PaneOwner> paneOwner) : id(Uuid::random()), owner(std::move(paneOwner)) {}

void EditorPane::setTabs(std::vector<std::shared_ptr<EditorTab>> tabs)
{
    if (tabs == m_tabs) return;
    m_tabs = std::move(tabs);
    tabsChanged.emit();
}

void EditorPane::setActiveTabID(std::optional<Uuid> tabID)
{
    if (tabID == m_activeTabID) return;
    m_activeTabID = tabID;
    activeTabChanged.emit();
}

void EditorPane::setText(std::string text)
{
    if (text == m_text) return;
    m_text = std::move(text);
    documentChanged.emit();
}

void EditorPane::setSavedText(std::string text)
{
    if (text == m_savedText) return;
    m_savedText = std::move(text);
    documentChanged.emit();
}

void EditorPane::setOpenedURL(std::optional<std::string> url)
{
    if (url == m_openedURL) return;
    m_openedURL = std::move(url);
    documentChanged.emit();
}

void EditorPane::setUntitled(bool untitled)
{
    if (untitled == m_isUntitled) return;
    m_isUntitled = untitled;
    documentChanged.emit();
}

void EditorPane::setBinary(bool binary)
{
    if (binary == m_isBinary) return;
    m_isBinary = binary;
    documentChanged.emit();
}

void EditorPane::setLastModDate(std::optional<double> date)
{
    if (date == m_lastModDate) return;
    m_lastModDate = date;
    documentChanged.emit();
}

void EditorPane::setExternalConflict(bool conflict)
{
    if (conflict == m_externalConflict) return;
    m_externalConflict = conflict;
    documentChanged.emit();
}

void EditorPane::bumpLoadToken()
{
    ++m_loadToken;
    documentChanged.emit();
}

std::shared_ptr<EditorTab> EditorPane::removeTab(const EditorTab &tab)
{
    auto tabs = m_tabs;
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const auto &t) { return t.get() == &tab; });
    if (found == tabs.end()) return activeTab();
    const size_t index = size_t(found - tabs.begin());
    tabs.erase(found);
    std::shared_ptr<EditorTab> next;
    for (const auto &candidate : tabs)
        if (candidate->focusSeq > 0 && (!next || candidate->focusSeq > next->focusSeq)) next = candidate;
    if (!next && !tabs.empty()) next = tabs[index > 0 ? index - 1 : 0];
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

bool EditorPane::isDocumentActive() const
{
    auto tab = activeTab();
    return !tab || tab->kind == TabKind::Document;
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
    if (m_isUntitled) return !m_text.empty();
    if (!m_openedURL) return false;
    return m_text != m_savedText;
}

std::optional<EditorTextSnapshot> EditorPane::activeTextSnapshot() const
{
    auto tab = activeTab();
    if (!tab || tab->kind != TabKind::Document || tab->previewing || !editorTextSnapshot) return std::nullopt;
    return editorTextSnapshot();
}

std::optional<std::string> EditorPane::urlForTab(const EditorTab &tab) const
{
    if (tab.kind != TabKind::Document) return std::nullopt;
    if (isActive(tab)) return m_openedURL;
    return tab.url;
}

void EditorPane::saveActiveTabState()
{
    auto tab = activeTab();
    if (!tab || tab->kind != TabKind::Document) return;
    if (!hasDocument() && !m_isBinary) return; // nothing loaded into the editor yet
    if (tab->text != m_text) tab->textVersion = EditorTab::nextTextVersion();
    tab->text = m_text;
    tab->savedText = m_savedText;
    tab->url = m_openedURL;
    tab->isUntitled = m_isUntitled;
    tab->isBinary = m_isBinary;
    tab->lastModDate = m_lastModDate;
    tab->externalConflict = m_externalConflict;
    if (currentViewState)
        if (auto state = currentViewState()) m_viewState = *state;
    tab->viewState = m_viewState;
}

void EditorPane::loadDocument(const EditorTab &tab)
{
    ++m_loadToken;
    m_openedURL = tab.kind == TabKind::Document && !tab.isUntitled ? tab.url : std::nullopt;
    m_isUntitled = tab.kind == TabKind::Document && tab.isUntitled;
    m_isBinary = tab.isBinary;
    m_text = tab.text;
    m_savedText = tab.savedText;
    m_lastModDate = tab.lastModDate;
    m_externalConflict = tab.externalConflict;
    m_viewState = tab.viewState;
    m_pendingViewState.reset();
    m_settledFirstLine.clear();
    documentChanged.emit();
}

void EditorPane::clearDocument()
{
    ++m_loadToken;
    m_openedURL.reset();
    m_isUntitled = false;
    m_isBinary = false;
    m_text.clear();
    m_savedText.clear();
    m_lastModDate.reset();
    m_externalConflict = false;
    m_pendingViewState.reset();
    m_settledFirstLine.clear();
    m_viewState = {};
    documentChanged.emit();
}

void EditorPane::stampActiveTabFocus()
{
    auto tab = activeTab();
    auto model = owner.lock();
    if (tab && model) tab->focusSeq = model->nextFocusSequence();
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
    const bool previewing = tab && tab->kind == TabKind::Document && contentKind(*tab) == 2;
    if (tab && (tab->kind != TabKind::Document || previewing)) {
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
    case TabKind::Document: {
        auto url = urlForTab(tab);
        const bool untitled = isActive(tab) ? m_isUntitled : tab.isUntitled;
        if (untitled || !url) return "Untitled";
        return lastPathComponent(*url);
    }
    case TabKind::Terminal:
        if (tab.terminalSession && !tab.terminalSession->title().empty()) return tab.terminalSession->title();
        return "Terminal";
    case TabKind::Assistant: {
        if (!tab.assistantState) return "Assistant";
        std::string text = tab.assistantState->title();
        if (text.empty()) return "Assistant";
        // Cut at 80 Unicode scalars, never inside a UTF-8 sequence.
        size_t scalars = 0, cut = text.size();
        for (size_t i = 0; i < text.size(); ++i) {
            if ((uint8_t(text[i]) & 0xC0) == 0x80) continue;
            if (scalars == 80) {
                cut = i;
                break;
            }
            ++scalars;
        }
        return cut < text.size() ? text.substr(0, cut) + "\u2026" : text;
    }
    case TabKind::Diff: {
        auto url = tab.fileURL();
        return url ? lastPathComponent(*url) : "Diff";
    }
    }
    return "";
}

std::optional<std::string> EditorPane::documentTitle() const
{
    if (m_openedURL) return lastPathComponent(*m_openedURL);
    if (!m_isUntitled) return std::nullopt;
    if (!m_settledFirstLine.empty()) return m_settledFirstLine;
    auto tab = activeTab();
    const int number = tab ? tab->untitledNumber : 0;
    return number <= 1 ? std::string("Untitled") : "Untitled " + std::to_string(number);
}

void EditorPane::settleFirstLine()
{
    // Up to the first line break of any kind (LF, VT, FF, CR, NEL, LS, PS).
    size_t end = 0;
    while (end < m_text.size()) {
        const auto c = uint8_t(m_text[end]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') break;
        if (c == 0xC2 && end + 1 < m_text.size() && uint8_t(m_text[end + 1]) == 0x85) break;
        if (c == 0xE2 && end + 2 < m_text.size() && uint8_t(m_text[end + 1]) == 0x80 &&
            (uint8_t(m_text[end + 2]) == 0xA8 || uint8_t(m_text[end + 2]) == 0xA9))
            break;
        ++end;
    }
    std::string line = m_text.substr(0, end);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front())) line.erase(line.begin());
    while (!line.empty() && blank(line.back())) line.pop_back();
    // The first 25 characters (Unicode scalars), never cut inside one.
    size_t scalars = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if ((uint8_t(line[i]) & 0xC0) == 0x80) continue;
        if (scalars == 25) {
            line.resize(i);
            break;
        }
        ++scalars;
    }
    if (line == m_settledFirstLine) return;
    m_settledFirstLine = std::move(line);
    documentChanged.emit();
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
    auto url = urlForTab(tab);
    if (tab.previewing && url && previewKind(*url) != 2) return 2;
    return 3;
}

} // namespace tamb
