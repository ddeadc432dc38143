#pragma once

#include <ostream>
#include <string>

namespace tamb {

// What an open document is compared with for its change marks.
struct GitBaseline {
    enum class Kind {
        Blob,      // `text` is the file's text in HEAD (UTF-8, U+FFFD for invalid bytes)
        NotRepo,   // the file lies outside every repository
        Untracked, // no readable blob in HEAD: new, untracked, not a file in HEAD, or a failed read
    };
    Kind kind = Kind::Untracked;
    std::string text;

    static GitBaseline blob(std::string text) { return {Kind::Blob, std::move(text)}; }
    static GitBaseline notRepo() { return {Kind::NotRepo, {}}; }
    static GitBaseline untracked() { return {Kind::Untracked, {}}; }

    friend bool operator==(const GitBaseline &a, const GitBaseline &b)
    {
        return a.kind == b.kind && (a.kind != Kind::Blob || a.text == b.text);
    }
};

inline std::ostream &operator<<(std::ostream &stream, const GitBaseline &baseline)
{
    switch (baseline.kind) {
    case GitBaseline::Kind::Blob: return stream << "blob(" << baseline.text.size() << " bytes)";
    case GitBaseline::Kind::NotRepo: return stream << "notRepo";
    case GitBaseline::Kind::Untracked: return stream << "untracked";
    }
    return stream;
}

} // namespace tamb
