#pragma once

// Finished agent replies built to make a transcript's rendering crawl, in
// families of any size: a reply of "]" alone; a list of file names with
// commit hashes; a paragraph of inline code spans; 100 links a 10 KB (bare
// hosts, paths with lines, URLs in brackets); and all of them mixed.
// Shared by the markdown benchmark and the transcript's.

#include <string>
#include <unordered_set>

namespace tamb::hostile {

enum Family { Brackets, Hashes, Pills, Links, Mixed };

inline std::string hex(unsigned value, int digits)
{
    static const char *const letters = "0123456789abcdef";
    std::string out(std::size_t(digits), '0');
    for (int k = digits - 1; k >= 0; --k, value /= 16) out[std::size_t(k)] = letters[value % 16];
    return out;
}

inline std::string base36(unsigned value)
{
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    } while (value);
    return out;
}

// The files the chat's folder holds: the paths the replies name.
inline const std::unordered_set<std::string> &workspaceFiles()
{
    static const std::unordered_set<std::string> files = [] {
        std::unordered_set<std::string> out;
        for (unsigned k = 0; k < 2000; ++k) out.insert("src/f" + base36(k) + ".py");
        return out;
    }();
    return files;
}

inline std::string brackets(std::size_t bytes) { return std::string(bytes, ']'); }

// "`src/f12.py` at `1a2b3c4d` (commit 9f8e7d6c5b) …", a line each, no
// blank line between: one paragraph of a whole reply.
inline std::string hashes(std::size_t bytes)
{
    std::string out;
    for (unsigned k = 0; out.size() < bytes; ++k)
        out += "`src/f" + base36(k % 2000) + ".py` at `" + hex(k * 2654435761u, 8) + "` (commit " + hex(k * 40503u + 7, 10)
            + ") " + hex(k * 97u + 1, 7) + "\n";
    out.resize(bytes);
    return out;
}

// One paragraph of inline code spans in prose.
inline std::string pills(std::size_t bytes)
{
    std::string out;
    for (unsigned k = 0; out.size() < bytes; ++k) out += "call `f" + base36(k) + "()` then `g" + base36(k) + "` and ";
    out.resize(bytes);
    return out;
}

// A link every 10 bytes or so: bare hosts, file paths with a line, URLs
// in brackets with a closing bracket after them.
inline std::string links(std::size_t bytes)
{
    std::string out;
    for (unsigned k = 0; out.size() < bytes; ++k) {
        switch (k % 10) {
        case 3: out += "src/f" + base36(k % 2000) + ".py:" + std::to_string(k % 90 + 1) + " "; break;
        case 7: out += "(https://e.io/" + base36(k) + ")] "; break;
        default: out += "w" + base36(k) + ".io "; break;
        }
        if (k % 12 == 11) out += "\n";
    }
    out.resize(bytes);
    return out;
}

// The families by turns, a few kilobytes each, each its own block.
inline std::string mixed(std::size_t bytes)
{
    std::string out;
    for (unsigned k = 0; out.size() < bytes; ++k) {
        const std::size_t piece = 4000;
        switch (k % 4) {
        case 0: out += brackets(piece); break;
        case 1: out += hashes(piece); break;
        case 2: out += pills(piece); break;
        default: out += links(piece * 2); break;
        }
        out += "\n\n";
    }
    out.resize(bytes);
    return out;
}

inline std::string reply(Family family, std::size_t bytes)
{
    switch (family) {
    case Brackets: return brackets(bytes);
    case Hashes: return hashes(bytes);
    case Pills: return pills(bytes);
    case Links: return links(bytes);
    case Mixed: return mixed(bytes);
    }
    return {};
}

inline const char *familyName(Family family)
{
    switch (family) {
    case Brackets: return "brackets";
    case Hashes: return "hashes";
    case Pills: return "pills";
    case Links: return "links";
    case Mixed: return "mixed";
    }
    return "";
}

} // namespace tamb::hostile
