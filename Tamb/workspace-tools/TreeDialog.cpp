#include "workspace-tools/TreeDialog.h"

namespace tamb {

namespace {

std::string lastComponent(const std::string &path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Unicode space separators that a name may be padded with, besides the
// ASCII space and tab.
bool startsWithWideSpace(const std::string &text, size_t at, size_t &length)
{
    static const char *spaces[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                   "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u202f", "\u205f", "\u3000"};
    for (const char *space : spaces) {
        const std::string_view candidate(space);
        if (text.compare(at, candidate.size(), candidate) == 0) {
            length = candidate.size();
            return true;
        }
    }
    return false;
}

std::string trimmed(const std::string &text, bool newlinesToo)
{
    const auto isBlankAt = [&](size_t at, size_t &length) {
        const char c = text[at];
        length = 1;
        if (c == ' ' || c == '\t') return true;
        if (newlinesToo && (c == '\n' || c == '\r' || c == '\v' || c == '\f')) return true;
        if (newlinesToo && text.compare(at, 3, "\u2028") == 0) return (length = 3), true;
        if (newlinesToo && text.compare(at, 3, "\u2029") == 0) return (length = 3), true;
        if (newlinesToo && text.compare(at, 2, "\u0085") == 0) return (length = 2), true;
        return startsWithWideSpace(text, at, length);
    };
    size_t start = 0, length = 0;
    while (start < text.size() && isBlankAt(start, length)) start += length;
    size_t end = text.size();
    // Trailing blanks: step back over whole UTF-8 sequences.
    while (end > start) {
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        if (!isBlankAt(begin, length) || begin + length != end) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string TreeDialog::identity() const
{
    switch (kind) {
    case Kind::NewFile: return "newFile:" + url;
    case Kind::NewFolder: return "newFolder:" + url;
    case Kind::Move: return "move:" + url;
    }
    return url;
}

std::string NameEntrySheetModel::title() const
{
    switch (dialog.kind) {
    case TreeDialog::Kind::NewFile: return "New File";
    case TreeDialog::Kind::NewFolder: return "New Folder";
    case TreeDialog::Kind::Move: return "Move \u201c" + lastComponent(dialog.url) + "\u201d";
    }
    return {};
}

std::string NameEntrySheetModel::placeholder() const
{
    switch (dialog.kind) {
    case TreeDialog::Kind::NewFile: return "File name";
    case TreeDialog::Kind::NewFolder: return "Folder name";
    case TreeDialog::Kind::Move: return "Destination path";
    }
    return {};
}

std::string NameEntrySheetModel::confirmTitle() const { return dialog.kind == TreeDialog::Kind::Move ? "Move" : "Create"; }

int NameEntrySheetModel::width() const { return dialog.kind == TreeDialog::Kind::Move ? 480 : 320; }

std::string NameEntrySheetModel::initialName() const
{
    return dialog.kind == TreeDialog::Kind::Move ? dialog.initialPath : std::string();
}

bool NameEntrySheetModel::isConfirmEnabled(const std::string &name) { return !trimmed(name, false).empty(); }

std::optional<std::string> NameEntrySheetModel::commit(const std::string &name)
{
    std::string result = trimmed(name, true);
    if (result.empty()) return std::nullopt;
    return result;
}

} // namespace tamb
