/*
 * Turns reference-style links into inline ones, escapes backticks that pair with nothing, and
 * reads HTML img tags, keeping no state between calls. Link rewriting collects the definition
 * lines into a table, indexes it by case-folded label, then walks the text once for full and
 * collapsed references and once more, on that result, for shortcuts. The entry points that take a
 * single label run the same walks without a table. Image tags all go through one parser, which
 * also reports how far it read, so that a scan of a whole text can be held to a budget.
 */
#include "assistant/ui/markdown/InlinePreparation.h"

#include "assistant/ui/markdown/BacktickRuns.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownText.h"

#include <QString>

#include <map>
#include <unordered_map>

namespace tamb::AssistantMarkdown {

using namespace detail;

namespace {

// CommonMark's bound on a link label.
constexpr std::size_t kMaxLabelCharacters = 999;

std::string lowercased(std::string_view text)
{
    // Pure ASCII is lowered byte by byte, which gives the same result as Qt without the round trip
    // through UTF-16.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char &c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

// The form two texts share when they match without regard to case.
std::u16string caseFolded(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdU16String();
}

// Fill urlByLabel first, then call index(): urlFor() reads only the folded table and finds nothing
// before that. Pointers into the table stay good as long as it is not changed.
struct Definitions {
    std::map<std::string, std::string> urlByLabel;        // lower-cased label → URL
    std::unordered_map<std::u16string, std::string> urlByFolded;
    std::unordered_map<std::u16string, std::string> labelByFolded;

    void index()
    {
        for (const auto &[label, url] : urlByLabel) {
            const std::u16string folded = caseFolded(label);
            // Labels that differ in lower case can still fold alike, as final and ordinary Greek
            // sigma do. emplace keeps the first, so the label that sorts first in urlByLabel wins.
            urlByFolded.emplace(folded, url);
            labelByFolded.emplace(folded, label);
        }
    }
    const std::string *urlFor(std::string_view written) const
    {
        // A code point takes at most 4 bytes in UTF-8, so a text over 3996 bytes cannot be a label
        // of 999 characters. Checking bytes first spares folding a long stretch of text.
        if (written.size() > kMaxLabelCharacters * 4) return nullptr;
        auto hit = urlByFolded.find(caseFolded(written));
        return hit == urlByFolded.end() ? nullptr : &hit->second;
    }
};

void appendLink(std::string &out, std::string_view text, std::string_view url)
{
    out += '[';
    out += text;
    out += "](";
    out += url;
    out += ')';
}

// "[text][label]" and "[label][]" for every defined label in one walk. The
// text of a reference is the run from the first "[" after the last "]" or
// line feed, as a pattern "\[([^\]\n]+)\]" finds it.
std::string inlineFullAndCollapsed(std::string_view text, const Definitions &definitions,
                                   const std::optional<ReferenceForm> onlyForm = std::nullopt,
                                   std::string_view onlyLabel = {}, std::string_view onlyURL = {})
{
    std::string out;
    // End of the input already written out. A replacement ends past its "]", so 0 afterwards also
    // means that nothing was replaced.
    std::size_t copied = 0;
    std::optional<std::size_t> open;
    const std::u16string onlyFolded = onlyForm ? caseFolded(onlyLabel) : std::u16string();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[') {
            // Later brackets do not move the start: in "[a[b][c]" the link text is "a[b".
            if (!open) open = i;
            continue;
        }
        if (c == '\n') {
            open.reset();
            continue;
        }
        if (c != ']') continue;
        const std::optional<std::size_t> start = open;
        // Forgotten at every "]", matched or not, so that the next link text has to begin after
        // it.
        open.reset();
        if (!start || i <= *start + 1 || i + 1 >= text.size() || text[i + 1] != '[') continue;
        // The search stops at the next "]", the earliest place another search can start from, so
        // the walk stays linear however many brackets there are.
        const std::size_t close = text.find(']', i + 2);
        if (close == std::string_view::npos) continue;
        const std::string_view written = text.substr(i + 2, close - i - 2);
        if (containsByte(written, '\n')) continue;
        const std::string_view linkText = text.substr(*start + 1, i - *start - 1);
        const std::string *url = nullptr;
        if (written.empty()) {
            if (onlyForm && *onlyForm != ReferenceForm::Collapsed) continue;
            if (onlyForm) {
                // Compared exactly, so for the collapsed form the caller's label has to be in
                // lower case already, as referenceDefinition() returns it.
                if (lowercased(linkText) != onlyLabel) continue;
            } else {
                auto hit = definitions.urlByLabel.find(lowercased(linkText));
                if (hit == definitions.urlByLabel.end()) continue;
                url = &hit->second;
            }
        } else {
            if (onlyForm && *onlyForm != ReferenceForm::Full) continue;
            if (onlyForm) {
                if (written.size() > kMaxLabelCharacters * 4 || caseFolded(written) != onlyFolded) continue;
            } else {
                url = definitions.urlFor(written);
                // Scanning goes on at the label's own "[", which may open the next reference: with
                // only "c" defined, "[a][b][c]" becomes "[a][b](url)".
                if (!url) continue;
            }
        }
        out.append(text.substr(copied, *start - copied));
        appendLink(out, linkText, url ? std::string_view(*url) : onlyURL);
        copied = close + 1;
        // Resume behind the label so that its brackets are not read again. With "b" and "c" both
        // defined, "[a][b][c]" becomes "[a](url)[c]" in this walk.
        i = close;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

// Rewrites "[label]" standing alone. With definitions it looks up every bracketed text; with null
// it replaces only onlyLabel, in any case, by onlyURL.
std::string inlineShortcuts(std::string_view text, const Definitions *definitions, std::string_view onlyLabel = {},
                            std::string_view onlyURL = {})
{
    std::string out;
    std::size_t copied = 0;
    std::size_t close = 0;
    const std::u16string onlyFolded = definitions ? std::u16string() : caseFolded(onlyLabel);
    for (std::size_t s = text.find('['); s != std::string_view::npos; s = text.find('[', s + 1)) {
        // Reuse the "]" found earlier while it still lies ahead, otherwise a long row of "[" would
        // search the same stretch again for each one.
        if (close <= s) close = text.find(']', s + 1);
        if (close == std::string_view::npos) break;
        const std::string_view written = text.substr(s + 1, close - s - 1);
        // Skipping moves on to the next "[", not past the "]", so "[[a]" is first tried as "[a"
        // and then as "a", giving "[[a](url)".
        if (written.empty() || written.size() > kMaxLabelCharacters * 4 || containsByte(written, '\n')) continue;
        const std::string *url = nullptr;
        if (definitions) {
            url = definitions->urlFor(written);
            if (!url) continue;
        } else if (caseFolded(written) != onlyFolded) {
            continue;
        }
        // What follows shows this is no shortcut: "(" marks an inline link, including those the
        // full-reference walk has just written, "[" a full or collapsed reference and ":" a
        // definition.
        if (close + 1 < text.size() && (text[close + 1] == '[' || text[close + 1] == '(' || text[close + 1] == ':')) continue;
        out.append(text.substr(copied, s - copied));
        appendLink(out, written, url ? std::string_view(*url) : onlyURL);
        copied = close + 1;
        s = close;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

} // namespace

// Reads one line of the form "[label]: url", with an optional title that is checked only by its
// opening mark and then dropped. "[Docs]: /a "T"" gives label "docs" and URL "/a".
std::optional<ReferenceDefinition> referenceDefinition(std::string_view line)
{
    std::size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ') ++spaces;
    // Four spaces or more make an indented code block in CommonMark, not a definition.
    if (spaces > 3) return std::nullopt;
    const std::string_view rest = line.substr(spaces);
    if (rest.empty() || rest[0] != '[') return std::nullopt;
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    const std::string_view label = rest.substr(1, close - 1);
    if (label.empty() || codePointCount(label) > kMaxLabelCharacters) return std::nullopt;
    std::string_view after = rest.substr(close + 2);
    while (!after.empty() && (after[0] == ' ' || after[0] == '\t')) after.remove_prefix(1);
    std::string_view url;
    const std::size_t angle = after.find('>');
    // In angle brackets the URL may hold spaces, and whatever follows the ">" is ignored. A "<"
    // that never closes is read as a bare URL below.
    if (!after.empty() && after[0] == '<' && angle != std::string_view::npos) {
        url = after.substr(1, angle - 1);
    } else {
        std::size_t end = 0;
        while (end < after.size()) {
            std::size_t length = 0;
            if (isUnicodeWhiteSpace(codePointAt(after, end, length))) break;
            end += length;
        }
        url = after.substr(0, end);
        std::string_view title = after.substr(end);
        while (!title.empty() && (title[0] == ' ' || title[0] == '\t')) title.remove_prefix(1);
        // Text after a bare URL has to open a title. This keeps prose such as "[note]: see below"
        // in the text, since "below" starts with no quote or parenthesis.
        if (!title.empty() && title[0] != '"' && title[0] != '\'' && title[0] != '(') return std::nullopt;
    }
    // Reached by "[a]:" and "[a]: <>", which stay ordinary text.
    if (url.empty()) return std::nullopt;
    return ReferenceDefinition{lowercased(label), std::string(url)};
}

// The empty table passed here is not read, because giving a form switches the walk to the one
// label and URL. A collapsed form needs the label in lower case; a full form matches in any case.
std::string inlineFullReferences(std::string_view text, ReferenceForm form, std::string_view label, std::string_view url)
{
    return inlineFullAndCollapsed(text, {}, form, label, url);
}

std::string inlineShortcutReferences(std::string_view text, std::string_view label, std::string_view url)
{
    return inlineShortcuts(text, nullptr, label, url);
}

std::string inlineReferenceLinks(std::string_view text)
{
    if (text.find("]:") == std::string_view::npos && text.find("][") == std::string_view::npos) return std::string(text);
    Definitions definitions;
    // Views into the caller's text, used only until they are joined below.
    std::vector<std::string_view> kept;
    for (std::string_view line : lines(text)) {
        if (auto definition = referenceDefinition(line)) definitions.urlByLabel[definition->label] = std::move(definition->url);
        else kept.push_back(line);
    }
    // Without definitions the text goes back exactly as it came, rather than split and joined
    // again.
    if (definitions.urlByLabel.empty()) return std::string(text);
    definitions.index();
    // Every label in one walk per form rather than one per label: a reply
    // may define many.
    const std::string withFull = inlineFullAndCollapsed(joined(kept, "\n"), definitions);
    // Has to come second. Run first on "[text][label]", it would skip "[text]" because of the "["
    // behind it and turn "[label]" into a link, breaking the full reference.
    return inlineShortcuts(withFull, &definitions);
}

// Puts a backslash before each backtick of a run that opens or closes no code span. The first loop
// decides which runs pair up, the second writes the text.
std::string escapingUnpairedBackticks(std::string_view text)
{
    if (!containsByte(text, '`')) return std::string(text);
    const BacktickRuns backtickRuns(text);
    const std::vector<BacktickRuns::Run> &runs = backtickRuns.runs();
    std::vector<bool> unpaired(runs.size(), false);
    const auto whiteSpaceAt = [&](std::size_t index) {
        std::size_t length = 0;
        return isUnicodeWhiteSpace(codePointAt(text, index, length));
    };
    const auto whiteSpaceBefore = [&](std::size_t index) {
        std::size_t length = 0;
        return isUnicodeWhiteSpace(codePointBefore(text, index, length));
    };
    bool anyUnpaired = false;
    for (std::size_t k = 0; k < runs.size();) {
        const BacktickRuns::Run &run = runs[k];
        if (run.length >= 2) {
            if (const auto closing = backtickRuns.nextOfSameLength(k)) {
                // Everything up to the closing run is code, so the shorter or longer runs in
                // between are passed over and keep their backticks unescaped.
                k = *closing + 1;
                continue;
            }
        } else if (k + 1 < runs.size() && runs[k + 1].length == 1) {
            const std::size_t after = run.start + 1;
            const std::size_t closing = runs[k + 1].start;
            // A single backtick pairs only with the very next run, and only with no white space
            // just inside either one. In "a ` b `c`" the first fails and is escaped, while the
            // other two form a span.
            if (after < text.size() && !whiteSpaceAt(after) && !whiteSpaceBefore(closing)) {
                k += 2;
                continue;
            }
        }
        unpaired[k] = true;
        anyUnpaired = true;
        ++k;
    }
    if (!anyUnpaired) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t copied = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (!unpaired[k]) continue;
        const BacktickRuns::Run &run = runs[k];
        out.append(text.substr(copied, run.start - copied));
        // An odd number of backslashes means that the first backtick is escaped already; one more
        // would escape the backslash instead and free the backtick. An even number are escaped
        // backslashes, so the backtick still needs its own.
        std::size_t backslashes = 0;
        while (backslashes < run.start && text[run.start - 1 - backslashes] == '\\') ++backslashes;
        for (std::size_t b = 0; b < run.length; ++b) {
            if (!(b == 0 && backslashes % 2 == 1)) out += '\\';
            out += '`';
        }
        copied = run.start + run.length;
    }
    out.append(text.substr(copied));
    return out;
}

// Setting bit 0x20 lowers an ASCII letter, so "<IMG" matches too. What follows the name is not
// checked: "<imgs" passes here and is turned down by parseImageTag().
std::optional<std::size_t> imgTagNameEnd(std::string_view text, std::size_t at)
{
    if (at + 3 >= text.size() || text[at] != '<') return std::nullopt;
    if ((text[at + 1] | 0x20) != 'i' || (text[at + 2] | 0x20) != 'm' || (text[at + 3] | 0x20) != 'g') return std::nullopt;
    return at + 4;
}

// Accepts a whole positive number with an optional "+". "50%", "120px", zero, negatives and an
// empty value all count as no length.
std::optional<double> htmlLength(std::optional<std::string_view> value)
{
    if (!value) return std::nullopt;
    std::string_view text = trimHorizontal(*value);
    // An unquoted value runs up to the ">", so "width=120/>" arrives here as "120/".
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    double number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        number = number * 10 + (text[i] - '0');
        if (number > 9.2e18) return std::nullopt; // past a 64-bit integer
    }
    if (negative || number <= 0) return std::nullopt;
    return number;
}

namespace {

// One tag from its "<", read within `text` (which a caller may have cut
// short); `reached` tells how far the reading went.
std::optional<HTMLImageTag> parseImageTag(std::string_view text, std::size_t at, std::size_t &reached)
{
    // Kept up to date on failure as well, since the caller charges its budget by it.
    reached = at;
    const auto nameEnd = imgTagNameEnd(text, at);
    if (!nameEnd) return std::nullopt;
    std::size_t i = *nameEnd;
    const auto whiteSpaceAt = [&](std::size_t index, std::size_t &length) {
        return isUnicodeWhiteSpace(codePointAt(text, index, length));
    };
    const auto skipWhiteSpace = [&] {
        while (i < text.size()) {
            std::size_t size = 0;
            if (!whiteSpaceAt(i, size)) break;
            i += size;
        }
    };
    const auto fail = [&]() -> std::optional<HTMLImageTag> {
        reached = std::max(reached, i);
        return std::nullopt;
    };
    std::size_t length = 0;
    // The name has to end here, or "<imgs>" would pass for an image.
    if (i >= text.size() || !(text[i] == '>' || text[i] == '/' || whiteSpaceAt(i, length))) return fail();
    std::optional<std::string> source, alt;
    std::optional<double> width, height;
    // Each round skips a slash or reads one attribute; only a ">" outside quotes ends the tag.
    // Running out of text at any point is a failure.
    while (true) {
        skipWhiteSpace();
        if (i >= text.size()) return fail();
        if (text[i] == '>') break;
        if (text[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != '>' && text[i] != '/') {
            std::size_t size = 0;
            if (whiteSpaceAt(i, size)) break;
            i += size;
        }
        const std::string name = lowercased(text.substr(nameStart, i - nameStart));
        // A stray "=" where a name should start, as in "<img =x>", rejects the whole tag.
        if (name.empty()) return fail();
        skipWhiteSpace();
        std::optional<std::string_view> value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            skipWhiteSpace();
            if (i >= text.size()) return fail();
            if (text[i] == '"' || text[i] == '\'') {
                const std::size_t close = text.find(text[i], i + 1);
                if (close == std::string_view::npos) {
                    // The search for the quote has read everything to the end, so all of it is
                    // reported as read.
                    i = text.size();
                    return fail();
                }
                // A quoted value may contain ">" and white space without ending the tag.
                value = text.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < text.size() && text[i] != '>') {
                    std::size_t size = 0;
                    if (whiteSpaceAt(i, size)) break;
                    i += size;
                }
                value = text.substr(valueStart, i - valueStart);
            }
        }
        // The first src or alt that has a value wins, and later ones are ignored. A width or
        // height that gives no usable length leaves room for a later one.
        if (name == "src") {
            if (!source && value) source = std::string(*value);
        } else if (name == "width") {
            if (!width) width = htmlLength(value);
        } else if (name == "height") {
            if (!height) height = htmlLength(value);
        } else if (name == "alt") {
            if (!alt && value) alt = std::string(*value);
        }
        if (i >= text.size()) return fail();
    }
    reached = i;
    // A tag without a source is not reported as an image, though its reading is still charged.
    if (!source || source->empty()) return std::nullopt;
    return HTMLImageTag{at, i + 1 - at, std::move(*source), width, height, std::move(alt)};
}

} // namespace

// Reads a single tag at a known position, with no limit but the end of the text.
std::optional<HTMLImageTag> htmlImageTag(std::string_view text, std::size_t at)
{
    std::size_t reached = 0;
    return parseImageTag(text, at, reached);
}

std::vector<HTMLImageTag> htmlImageTags(std::string_view text)
{
    std::vector<HTMLImageTag> tags;
    // A tag that never closes may read to the end of the text, and a text
    // can hold many: the reads share a budget in proportion to the text,
    // each tag reads no further than the budget left, and once it is spent
    // the remaining tags stay text.
    std::size_t budget = 8 * text.size() + 65536;
    for (std::size_t i = text.find('<'); i != std::string_view::npos && budget > 0;) {
        std::size_t reached = i;
        // Cut only at the end, so positions found in the shortened view hold for the whole text.
        const std::string_view within = text.substr(0, std::min(text.size(), i + budget));
        auto tag = parseImageTag(within, i, reached);
        // Each "<" costs at least 1, and the min keeps the unsigned budget from wrapping below
        // zero.
        budget -= std::min(budget, reached - i + 1);
        if (tag) {
            const std::size_t end = tag->location + tag->length;
            tags.push_back(std::move(*tag));
            // Continue behind the tag, so that a "<" inside one of its quoted values is not taken
            // for a tag of its own. After a failed read the search resumes one byte on, where a
            // complete tag may still follow.
            i = text.find('<', end);
            continue;
        }
        i = text.find('<', i + 1);
    }
    return tags;
}

} // namespace tamb::AssistantMarkdown
