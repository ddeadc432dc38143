/*
 * Turns the text of a git log into GitCommit values and gives them the short forms a list shows.
 * GitLog::format() asks git for twelve fields per commit, and parse() cuts the output at the
 * record separator and hands each piece to parseRecord(), which reads the fields by position, so
 * the two must change together. parseRecord() passes its fields on to parseTime(), parseRefs() and
 * coAuthors(), the last of which walks the body line by line through coAuthorLine(). The parsers
 * keep no state between calls; within one commit, the set of names already seen is what keeps
 * co-authors unique.
 */
#include "git/GitLog.h"

#include <ctime>

#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tamb {

namespace {

// The byte length of the newline character at `position` (LF, VT, FF, CR,
// NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR), or 0.
size_t newlineLengthAt(std::string_view text, size_t position)
{
    // Bytes are compared as unsigned because a plain char may be signed, and then 0xC2 or 0xE2
    // would never match.
    const unsigned char byte = static_cast<unsigned char>(text[position]);
    if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r') return 1;
    if (byte == 0xC2 && position + 1 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x85)
        return 2;
    if (byte == 0xE2 && position + 2 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x80
        && (static_cast<unsigned char>(text[position + 2]) == 0xA8
            || static_cast<unsigned char>(text[position + 2]) == 0xA9))
        return 3;
    return 0;
}

// Lines at newline characters, empty lines kept; CR LF is one break.
std::vector<std::string_view> linesKeepingEmpty(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t position = 0;
    while (position < text.size()) {
        size_t length = newlineLengthAt(text, position);
        if (length == 0) {
            ++position;
            continue;
        }
        // Without this, CR LF would count as two breaks and leave an empty line between, hiding an
        // address on the following line from coAuthorLine().
        if (text[position] == '\r' && position + 1 < text.size() && text[position + 1] == '\n') length = 2;
        lines.push_back(text.substr(start, position - start));
        position += length;
        start = position;
    }
    // The rest after the last break is a line too, so the result has at least one entry, even for
    // empty text.
    lines.push_back(text.substr(start));
    return lines;
}

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
// The casts are needed because std::tolower is undefined for negative values.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size()) return false;
    for (size_t start = 0; start + needle.size() <= text.size(); ++start)
        if (equalsIgnoringAsciiCase(text.substr(start, needle.size()), needle)) return true;
    return false;
}

std::string_view trimmedBlank(std::string_view text)
{
    return trimmed(text, WhiteSpace::Unicode);
}

} // namespace

std::ostream &operator<<(std::ostream &stream, const GitPerson &person)
{
    return stream << person.name << " <" << person.email << ">";
}

std::ostream &operator<<(std::ostream &stream, const GitCommit &commit)
{
    stream << commit.shortHash << " " << commit.summary << " (" << commit.author << ", " << commit.date.unixTime()
           << ", parents " << commit.parents.size() << ")";
    return stream;
}

std::string GitCommit::authorsText() const
{
    if (coAuthors.empty()) return author;
    std::string text = author;
    for (const GitPerson &person : coAuthors) text += ", " + person.name;
    return text;
}

// A date later than `now` gives a negative age and so reads "now". Counts are cut, not rounded: an
// age of 604799 seconds is 6.99 days and gives "6 days ago".
std::string GitCommit::relativeDate(Date date, Date now)
{
    const double age = now.secondsSince(date);
    if (age < 604800) {
        const auto count = [](double value, const char *unit) {
            const long long whole = std::max(1LL, (long long)value);
            // Only the unit starting with 'd' takes a plural, hence "2 days ago" but "2 hr ago".
            return std::to_string(whole) + " " + unit + (whole == 1 || unit[0] != 'd' ? "" : "s") + " ago";
        };
        if (age < 60) return "now";
        if (age < 3600) return count(age / 60, "min");
        if (age < 86400) return count(age / 3600, "hr");
        return count(age / 86400, "day");
    }
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto local = [](Date moment) {
        const time_t seconds = time_t(moment.unixTime());
        struct tm parts {};
        localtime_r(&seconds, &parts);
        return parts;
    };
    const struct tm then = local(date), current = local(now);
    std::string text = std::to_string(then.tm_mday) + " " + months[then.tm_mon % 12];
    // Calendar years are compared, not elapsed time: 28 December 2024 seen on 10 January 2025
    // gives "28 Dec 24".
    if (then.tm_year != current.tm_year) {
        // tm_year counts from 1900, so 107 becomes 2007 and then 7, which the next line pads to
        // "07".
        const int year = (then.tm_year + 1900) % 100;
        text += std::string(" ") + (year < 10 ? "0" : "") + std::to_string(year);
    }
    return text;
}

namespace GitLog {

// The order of the placeholders is the field numbering parseRecord() relies on: %H is 0, %ct is 3,
// %at is 9, %P is 10 and %b is 11. New fields belong at the end unless the indexes there are
// changed as well. The text is built once, on the first call.
const std::string &format()
{
    static const std::string text = [] {
        static constexpr const char *placeholders[] = {"%H", "%h", "%an", "%ct", "%D", "%s",
                                                       "%ae", "%cn", "%ce", "%at", "%P", "%b"};
        std::string joined;
        for (const char *placeholder : placeholders) {
            if (!joined.empty()) joined += fieldSep;
            joined += placeholder;
        }
        joined += recordSep;
        return joined;
    }();
    return text;
}

std::optional<double> parseTime(std::string_view field)
{
    if (field.empty()) return std::nullopt;
    std::string_view digits = field;
    // std::from_chars takes no leading plus, so one is removed here; a second one makes the field
    // invalid.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number has to fill the field, so "12x" is refused. The finite check is needed because
    // std::from_chars also accepts "inf" and "nan".
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    // Seconds past what a 64-bit time holds are no date: every reader of the
    // field turns it into one (branch signatures, the log's columns).
    if (std::fabs(value) >= 0x1p63) return std::nullopt;
    return value;
}

// "HEAD -> main, tag: v1" gives "HEAD -> main" and "tag: v1"; blank pieces are dropped, so a
// commit without decorations gets an empty list.
std::vector<std::string> parseRefs(std::string_view text)
{
    std::vector<std::string> refs;
    for (std::string_view piece : allParts(text, ",")) {
        piece = trimmedBlank(piece);
        if (!piece.empty()) refs.emplace_back(piece);
    }
    return refs;
}

// Expects lines that are already trimmed, since the key must start the line and a wrapped address
// must start and end with its brackets.
std::optional<GitPerson> coAuthorLine(size_t index, const std::vector<std::string_view> &lines,
                                      std::set<std::string> &seen)
{
    if (index >= lines.size()) return std::nullopt;
    const std::string_view line = lines[index];
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!equalsIgnoringAsciiCase(line.substr(0, colon), "co-authored-by")) return std::nullopt;
    std::string value(line.substr(colon + 1));
    if (value.find('<') == std::string::npos && index + 1 < lines.size()) {
        const std::string_view next = lines[index + 1];
        if (next.starts_with('<') && next.ends_with('>')) {
            value += ' ';
            value += next;
        }
    }
    const size_t open = value.find('<');
    const std::string_view all(value);
    GitPerson person;
    person.name = std::string(trimmedBlank(all.substr(0, open)));
    if (open != std::string::npos) {
        std::string_view address = all.substr(open + 1);
        // When the closing bracket is missing, find() gives npos and the whole rest is taken as
        // the address.
        address = address.substr(0, address.find('>'));
        person.email = std::string(trimmedBlank(address));
    }
    // People are told apart by exact name alone, so the same name with another address is dropped
    // and the first one stays.
    if (person.name.empty() || seen.contains(person.name)) return std::nullopt;
    seen.insert(person.name);
    return person;
}

std::vector<GitPerson> coAuthors(std::string_view body, const std::string &authorName)
{
    // Spares bodies without a trailer the splitting into lines.
    if (!containsIgnoringAsciiCase(body, "co-authored-by:")) return {};
    // Seeding the set with the author keeps them out of their own co-author list.
    std::set<std::string> seen{authorName};
    std::vector<std::string_view> lines = linesKeepingEmpty(body);
    for (std::string_view &line : lines) line = trimmedBlank(line);
    std::vector<GitPerson> people;
    for (size_t index = 0; index < lines.size(); ++index)
        if (std::optional<GitPerson> person = coAuthorLine(index, lines, seen)) people.push_back(std::move(*person));
    return people;
}

std::optional<GitCommit> parseRecord(std::string_view record)
{
    // Git ends each record with a newline after the separator, so the next piece starts with one,
    // which would otherwise become part of the hash.
    record = trimmed(record, WhiteSpace::LineBreaks);
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t end = record.find(fieldSep, start);
        if (end == std::string_view::npos) {
            fields.push_back(record.substr(start));
            break;
        }
        fields.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    // The first six fields are required; later ones may be missing and then read as empty through
    // `field`. The piece left after the last separator, just a newline, is also rejected here.
    if (fields.size() < 6 || fields[0].empty()) return std::nullopt;
    const auto field = [&](size_t index) { return index < fields.size() ? fields[index] : std::string_view(); };
    GitCommit commit;
    commit.hash = std::string(fields[0]);
    commit.shortHash = std::string(fields[1]);
    commit.author = std::string(fields[2]);
    // An unreadable committer date falls back to 0, the start of 1970, whereas an unreadable
    // author date stays absent.
    commit.date = Date::fromUnix(parseTime(fields[3]).value_or(0));
    commit.refs = parseRefs(fields[4]);
    commit.summary = std::string(fields[5]);
    commit.authorEmail = std::string(field(6));
    commit.committer = std::string(field(7));
    commit.committerEmail = std::string(field(8));
    if (fields.size() > 9)
        if (const std::optional<double> seconds = parseTime(fields[9])) commit.authorDate = Date::fromUnix(*seconds);
    // Hashes are split at single spaces, and empty pieces are skipped. For the last hash `end` is
    // the field's size, so `from` moves past it and the loop stops.
    for (size_t from = 0; from < field(10).size();) {
        const std::string_view parents = field(10);
        size_t end = parents.find(' ', from);
        if (end == std::string_view::npos) end = parents.size();
        if (end > from) commit.parents.emplace_back(parents.substr(from, end - from));
        from = end + 1;
    }
    commit.body = std::string(trimmedBlank(field(11)));
    // Has to follow the body and author assignments, as it reads both.
    commit.coAuthors = coAuthors(commit.body, commit.author);
    return commit;
}

std::vector<GitCommit> parse(std::string_view text)
{
    std::vector<GitCommit> commits;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(recordSep, start);
        // A last record without a separator runs to the end of the text and is still parsed.
        if (end == std::string_view::npos) end = text.size();
        if (end > start)
            if (std::optional<GitCommit> commit = parseRecord(text.substr(start, end - start)))
                commits.push_back(std::move(*commit));
        start = end + 1;
    }
    return commits;
}

} // namespace GitLog

} // namespace tamb
