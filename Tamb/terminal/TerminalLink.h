#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tamb {

class TerminalWorkspace;

// Turns text in a terminal into something that opens: a web address, a
// file (optionally at a line and column) or a folder. Resolution checks
// the file system on the calling thread. Plain C++.
namespace TerminalLink {

struct Web {
    std::string url;
    friend bool operator==(const Web &, const Web &) = default;
};
struct File {
    std::string path; // absolute, lexically normal
    std::optional<int> line;
    std::optional<int> column; // 1-based, as written
    friend bool operator==(const File &, const File &) = default;
};
struct Directory {
    std::string path;
    friend bool operator==(const Directory &, const Directory &) = default;
};
using Target = std::variant<Web, File, Directory>;

struct Token {
    std::string text;
    int start = 0; // characters (code points) into the line
    int end = 0;   // exclusive
    friend bool operator==(const Token &, const Token &) = default;
};

struct Location {
    std::string path;
    std::optional<int> line;
    std::optional<int> column;
    friend bool operator==(const Location &, const Location &) = default;
};

// The link token around `column` (a character index) of a line.
std::optional<Token> token(const std::string &line, int column);
// "src/app.ts:12:5", "Program.cs(42,7)" and the like.
Location parseLocation(const std::string &text);
// The scheme of text that parses as a URL ("foo.txt" for "foo.txt:12").
std::optional<std::string> scheme(const std::string &text);
bool isWebScheme(const std::string &scheme);
std::optional<Target> resolve(const std::string &text, const std::optional<std::string> &currentDirectory,
                              const std::optional<std::string> &workspaceFolder);
// The target of an explicit (OSC 8) hyperlink. Only file URLs and the web
// schemes (http, https, mailto, ftp, ftps) are accepted: a program in the
// terminal must not make a click launch any other handler.
std::optional<Target> hyperlinkTarget(const std::string &link);
// Whether the host of a file URL is this machine: none, "localhost", or
// this machine's name (host names ignore case). A file URL naming another
// host names no file here.
bool namesThisHost(std::string_view host);
// "L12", "12", "L12:5", "12,5".
std::pair<std::optional<int>, std::optional<int>> fragmentLocation(const std::string &fragment);

void open(const Target &target, TerminalWorkspace &workspace);

} // namespace TerminalLink
} // namespace tamb
