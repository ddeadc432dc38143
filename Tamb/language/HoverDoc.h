#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// Hover documentation as display blocks, and the tidying of a hover's code
// and definitions line. Servers mix markdown with HTML tags and comments,
// RDoc markup, TeX-style quotes and dunder names; the blocks come out as
// cleaned prose, dedented code, and the "**Definitions**: " line.
//
// Pure functions of their arguments (orderDefinitions also reads the small
// source files its links name); any thread. Texts are UTF-8.
namespace HoverDoc {

inline constexpr std::string_view definitionsPrefix = "**Definitions**: ";

struct Block {
    bool isCode = false;
    std::string text; // never empty
    bool isDefinitions = false;
    friend bool operator==(const Block &, const Block &) = default;
};

// The documentation a member's trailing comment gives in a code signature.
struct MemberDoc {
    std::string member;
    std::string text; // its comment lines joined with newlines
    friend bool operator==(const MemberDoc &, const MemberDoc &) = default;
};

std::vector<Block> blocks(std::string_view text);

// The code without its members' trailing comments, and what they said;
// nothing unless some comment runs over further lines, and nothing when
// taking the comments out would unbalance the brackets.
std::optional<std::pair<std::string, std::vector<MemberDoc>>> memberDocs(std::string_view code);
// The continuation lines of members' trailing comments made comment lines
// at the member's indentation; the code unchanged when none continues.
std::string commentOutMemberDocs(std::string_view code);
// Brace blocks opening deeper than `maxDepth` and spanning more than three
// lines become "{…}"; braces in comments and string literals do not count.
std::string collapseNestedBraces(std::string_view code, int maxDepth);
// A definitions line of more than limit + 1 items cut to `limit`, with the
// number left out; anything else unchanged with 0.
std::pair<std::string, int> definitionsLine(std::string_view line, int limit);
// The definitions with real content first: an item whose linked source
// only nests classes and modules (or cannot be read) goes behind. Returns
// the text and the number of items with content; 0 when nothing moved.
std::pair<std::string, int> orderDefinitions(std::string_view text);
// Each line longer than `width` characters broken at blanks, continuation
// lines indented two more than the line when that fits.
std::string wrap(std::string_view text, int width);

// The names the diagnostics hover knows these by.
inline std::pair<std::string, int> sortDefinitions(std::string_view text) { return orderDefinitions(text); }
inline std::string wrapCode(std::string_view text, int columns) { return wrap(text, columns); }
inline std::optional<std::pair<std::string, std::vector<MemberDoc>>> documentedMembers(std::string_view code)
{
    return memberDocs(code);
}
inline std::string compactCode(std::string_view code) { return commentOutMemberDocs(code); }
inline std::string collapseBraces(std::string_view code, int depth) { return collapseNestedBraces(code, depth); }

namespace detail {
std::string cleanProse(std::string_view text);
std::optional<std::string> headingLine(std::string_view trimmedLine);
std::string dedentCode(const std::vector<std::string> &lines);
std::optional<size_t> trailingCommentStart(std::string_view line);
bool bracketsBalanced(std::string_view text);
bool isNamespaceOnlyDefinition(std::string_view item);
bool onlyNestsNamespaces(const std::vector<std::string> &lines);
// A regular file of at most 1 MiB that is valid UTF-8.
std::optional<std::string> readSmallTextFile(const std::string &path);
} // namespace detail

} // namespace HoverDoc

} // namespace tamb
