#pragma once

#include "richtext/ParagraphStyle.h"
#include "richtext/RichColor.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class RichImage;

// What one run of attributed text carries. Every field is optional; an
// unset field means the drawer's default.
struct TextAttributes {
    std::optional<QFont> font;
    RichColor foreground;
    std::optional<std::string> link; // a URL
    std::optional<double> kern;      // extra advance after the character
    int strikethrough = 0;           // 0 none, 1 a single line
    RichColor strikethroughColor;
    std::shared_ptr<const ParagraphStyle> paragraphStyle;
    std::shared_ptr<const TextAttachment> attachment;

    // The assistant's own keys, read by whoever draws assistant text.
    std::optional<QFont> inlineCode;             // "assistantInlineCode": the span's code font
    bool quoteBar = false;                       // "assistantQuoteBar"
    std::optional<double> listMarker;            // "assistantListMarker": the bullet's point size
    RichColor lineWash;                          // "assistantLineWash"
    std::optional<std::string> lineNumber;       // "assistantLineNumber"
    std::optional<std::string> commitCandidate;  // "assistantCommitCandidate"
    std::shared_ptr<const RichImage> assistantImage;    // "assistantImage": the image an attachment shows
    std::optional<std::string> assistantImageSource;    // "assistantImageSource": a file URL

    friend bool operator==(const TextAttributes &a, const TextAttributes &b);
};

// Text with attributes over ranges: UTF-16 text (as Qt's layout takes it)
// and a list of runs, each a stretch with one set of attributes. Adjacent
// runs with equal attributes are merged. A value: copies are independent.
class AttrString {
public:
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        qsizetype end() const { return location + length; }
        friend bool operator==(const Range &, const Range &) = default;
    };

    AttrString() = default;
    explicit AttrString(const QString &text, const TextAttributes &attributes = {});

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    void append(const QString &text, const TextAttributes &attributes);
    void append(const AttrString &other);
    // Appends `text` with attributes the caller shares among its runs (a
    // text of thousands of runs of a few kinds holds a few sets).
    void appendShared(const QString &text, std::shared_ptr<const TextAttributes> attributes);
    // Keeps the first `length` units.
    void truncate(qsizetype length);

    // The attributes at `index` (inside the text), and the run they hold
    // over when asked.
    const TextAttributes &attributesAt(qsizetype index, Range *run = nullptr) const;
    // Changes the attributes over a range, run by run.
    void modify(Range range, const std::function<void(TextAttributes &)> &change);
    // The same for many ranges at once, in one pass over the runs: `change`
    // gets each range's index. The ranges are in order and do not overlap
    // (an empty one is skipped); the result equals modifying them one by
    // one, which costs a run list insertion each.
    void modifyEach(const std::vector<Range> &ranges, const std::function<void(std::size_t, TextAttributes &)> &change);
    // Every run that meets `range`, cut to it, in order.
    void forEachRun(Range range, const std::function<void(Range, const TextAttributes &)> &visit) const;
    void forEachRun(const std::function<void(Range, const TextAttributes &)> &visit) const
    {
        forEachRun({0, length()}, visit);
    }
    std::size_t runCount() const { return m_runs.size(); }
    // How long a start this text and `other` have in common, with runs
    // that share their attributes (as a text and a copy of it that grew or
    // was cut do): found without reading the attributes.
    qsizetype sharedStartWith(const AttrString &other) const;
    // Whether `range` of this text and `otherRange` of `other` hold the
    // same characters cut into the same runs, each pair of runs passing
    // `same` (runs that share their attributes pass without asking).
    bool sameRunsAs(Range range, const AttrString &other, Range otherRange,
                    const std::function<bool(const TextAttributes &, const TextAttributes &)> &same) const;

    AttrString mid(Range range) const;

    // One line per run: the text in quotes, then its attributes; then the
    // paragraph styles, numbered in order of appearance. For tests and
    // golden files.
    std::string dump() const;

    friend bool operator==(const AttrString &a, const AttrString &b)
    {
        return a.m_text == b.m_text && a.m_runs == b.m_runs;
    }

private:
    // A run's attributes are shared: runs copied, cut or moved (a run
    // list growing, a text copied to be inked) share them instead of
    // copying their fonts and strings, and a run changed gets its own.
    struct Run {
        qsizetype end = 0;
        std::shared_ptr<const TextAttributes> attributes;
        friend bool operator==(const Run &a, const Run &b)
        {
            return a.end == b.end && (a.attributes == b.attributes || *a.attributes == *b.attributes);
        }
    };
    // Appends a run of `attributes` ending at `end`, sharing the attributes
    // of a recent run equal to them (a text alternates a few kinds).
    void pushRun(qsizetype end, const TextAttributes &attributes);
    std::size_t runIndexAt(qsizetype index) const;
    // Makes a run start at `position`; gives the index of that run.
    std::size_t splitAt(qsizetype position);
    void mergeAround(std::size_t first, std::size_t last);

    // The runs in chunks of a fixed size, which copies of a text share
    // until one of them changes a chunk: a long text is copied (into a
    // layout, a cache, a caller's hands), cut back and appended to without
    // copying its runs. The first chunk is the text's own (most texts are
    // short, and copy their few runs as they are); every chunk but the
    // last is full.
    class RunList {
    public:
        static constexpr std::size_t chunkSize = 128;
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        const Run &operator[](std::size_t k) const { return k < chunkSize ? m_first[k] : (*m_chunks[k / chunkSize - 1])[k % chunkSize]; }
        const Run &back() const { return (*this)[m_size - 1]; }
        // The run to change: its chunk is copied first when shared.
        Run &edit(std::size_t k) { return k < chunkSize ? m_first[k] : own(k / chunkSize - 1)[k % chunkSize]; }
        void push_back(Run run);
        // Keeps the first `count` runs.
        void truncate(std::size_t count);
        // Runs [from, to) become `runs`; those after them move along.
        void replace(std::size_t from, std::size_t to, std::vector<Run> runs);
        // Whether chunk `chunk` of both is one shared chunk.
        bool sharesChunk(const RunList &other, std::size_t chunk) const
        {
            return chunk > 0 && chunk <= m_chunks.size() && chunk <= other.m_chunks.size() && m_chunks[chunk - 1] == other.m_chunks[chunk - 1];
        }
        bool equals(const RunList &other) const;
        friend bool operator==(const RunList &a, const RunList &b) { return a.equals(b); }

    private:
        using Chunk = std::vector<Run>;
        Chunk &own(std::size_t chunk);
        Chunk m_first;
        std::vector<std::shared_ptr<Chunk>> m_chunks; // the chunks after the first
        std::size_t m_size = 0;
    };

    QString m_text;
    RunList m_runs;
};

// The text cut into its lines, first line first, each keeping the runs its
// characters had; the line feeds belong to no line. Only a line feed that
// stands alone as a user-perceived character ends a line: a carriage return
// and line feed pair, a lone carriage return, U+2028, U+2029 and vertical
// tabs do not. Never empty: an empty text gives one empty line, a trailing
// line feed an empty last line. Any thread.
std::vector<AttrString> splitAttributedLines(const AttrString &text);

} // namespace tamb
