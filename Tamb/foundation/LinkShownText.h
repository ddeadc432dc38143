#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// A link draws one text and leads to a target, and whoever wrote it (an
// agent's reply, a document, a program's output) chose both. A reader takes
// a text that reads as an address or a file's name for where the link
// leads, so that is what a click opens; a text of ordinary words leaves the
// target as it is. Plain C++.

// The address a link's text reads as: a web or mail address
// ("https://…", "http://…", "ftp://…", "mailto:…"), trimmed, with no space
// inside; none for anything else.
std::optional<std::string> addressInLinkText(std::string_view text);

// What a click on a link opens: the address its text reads as, where that
// is not the target; with `fileNames` (a program's output, whose links open
// any file) also a file's path or name the text reads as ("README.md",
// "src/a.c") where the target is a file (a path or a file: address) that is
// not that file; else the target. (A document's or a reply's file links
// open only inside the workspace, and a name there often leads to another
// file on purpose.)
std::string linkOpensTarget(std::string_view target, std::string_view text, bool fileNames = false);

} // namespace tamb
