#pragma once

#include "foundation/TextRange.h"
#include "git/GitBlobBatch.h"
#include "git/diff/DiffBase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

struct GitRepositoryLocation;

// A loaded diff: the rows a diff view draws, its header's counts and label,
// the flags that shape the view and, for computed diffs, both full texts.
struct DiffDocument {
    static constexpr size_t kRowLimit = 20000;

    struct Row {
        enum class Kind { Context, Addition, Removal, Hunk };
        Kind kind = Kind::Context;
        std::optional<int> oldLine; // 1-based; context and removal rows
        std::optional<int> newLine; // 1-based; context and addition rows
        std::string text;           // no line feed, no marker; a hunk row's header
        std::vector<TextRange> emphasis; // UTF-16 code units of `text`
        friend bool operator==(const Row &, const Row &) = default;
    };

    // The two texts of a document. Equality is by fingerprint only: a
    // reload of unchanged texts compares equal without comparing them.
    // Fingerprints are per-process hashes and are never stored.
    struct Sides {
        std::string oldText;
        std::string newText;
        uint64_t fingerprint = 0;
        uint64_t oldFingerprint = 0;
        int newLineCount = 0;

        // An edit of the new side passes the old text's fingerprint along.
        static Sides make(std::string oldText, std::string newText,
                          std::optional<uint64_t> oldFingerprint = std::nullopt);
        friend bool operator==(const Sides &a, const Sides &b) { return a.fingerprint == b.fingerprint; }
    };

    // The sides as a document holds them: one immutable copy shared by
    // every copy of the document (a document is copied for each shown
    // change of its rows; the texts never change once made). Reads like an
    // optional `Sides`; equality as the sides' own.
    class SharedSides {
    public:
        SharedSides() = default;
        SharedSides(std::nullopt_t) {}
        SharedSides(Sides sides) : m_sides(std::make_shared<const Sides>(std::move(sides))) {}
        SharedSides(std::optional<Sides> sides)
            : m_sides(sides ? std::make_shared<const Sides>(std::move(*sides)) : nullptr)
        {
        }
        explicit operator bool() const { return m_sides != nullptr; }
        bool has_value() const { return m_sides != nullptr; }
        const Sides &operator*() const { return *m_sides; }
        const Sides *operator->() const { return m_sides.get(); }
        void reset() { m_sides.reset(); }
        friend bool operator==(const SharedSides &a, const SharedSides &b)
        {
            if (!a || !b) return !a == !b;
            return a.m_sides == b.m_sides || *a == *b;
        }

    private:
        std::shared_ptr<const Sides> m_sides;
    };

    enum class Source { Parsed, Computed };

    std::vector<Row> rows;
    int additions = 0;
    int deletions = 0;
    std::string baseLabel = "HEAD";
    bool baseIsHash = false;
    std::optional<StagingSide> side;
    bool otherSideHasChanges = false;
    bool isBinary = false;
    bool truncated = false;
    SharedSides sides;
    bool ignoresWhitespace = false;
    bool onlyWhitespaceChanges = false;
    Source source = Source::Computed;
    bool editable = false;

    friend bool operator==(const DiffDocument &, const DiffDocument &) = default;

    // The same document with other rows: every other field as it is, the
    // sides shared, not copied.
    DiffDocument withRows(std::vector<Row> newRows) const;

    // The diff of `sides.oldText` against `sides.newText`, or none when a
    // side has more than 100,000 lines, the changes need more than 2000
    // inserted plus removed lines, or 0.1 s pass.
    static std::optional<DiffDocument> computed(const Sides &sides, bool ignoringWhitespace);

    // git's unified diff of one file. Never fails: text without a hunk gives
    // a document without rows.
    static DiffDocument parse(std::string_view text);
    // The differing middles of a modified line's two versions, when they
    // share a prefix or a suffix.
    static std::pair<std::optional<TextRange>, std::optional<TextRange>> emphasisPair(std::string_view removed,
                                                                                      std::string_view added);
    // Pairs removal rows [r0, r1) with addition rows [a0, a1) in order and
    // sets their emphasis.
    static void emphasizePairs(std::vector<Row> &rows, size_t r0, size_t r1, size_t a0, size_t a1);

    // Reads from git and the working tree for loading diffs. Each blocks
    // until git ends or times out and turns every failure into a plain
    // answer; callers run them off the main thread. `file` locates the
    // file's repository and its path there.

    static constexpr size_t kMaxTextBytes = 4 * 1024 * 1024;
    static constexpr size_t kBinaryProbeBytes = 8192;

    // The bytes as text: at most 4 MiB, no 0x00 among the first 8192 bytes,
    // valid UTF-8.
    static std::optional<std::string> textFromData(std::string_view bytes);
    // The working file's text; none when it is no readable regular file or
    // fails the text rule.
    static std::optional<std::string> readWorkingText(const std::string &path);
    // Empty text for a missing object, else its data by the text rule.
    static std::optional<std::string> blobText(const GitBlobBatch::Object &object);
    // "git show <name>": empty text when git fails or no name is given.
    static std::optional<std::string> showText(const std::string &objectName, const std::string &root);
    // The file as `revision` holds it; empty text when git fails, no
    // revision is given or it is no object or ref name.
    static std::optional<std::string> showRevisionText(const std::string &revision, const GitRepositoryLocation &file);
    // `ref` when it names an object in the repository.
    static std::optional<std::string> verifiedRef(const std::string &ref, const std::string &root);
    // Whether the side differs; only git's "differences" status counts.
    static bool sideHasChanges(StagingSide side, bool ignoringWhitespace, const GitRepositoryLocation &file);
    // The two status letters of the file ("??", "A ", " M"...); empty when
    // it has no changes.
    static std::optional<std::string> statusCode(const GitRepositoryLocation &file);
    // Untracked, or added to the index.
    static bool isNewFile(const GitRepositoryLocation &file);
    // An untracked file's diff against nothing.
    static std::optional<DiffDocument> untrackedDiff(const GitRepositoryLocation &file);
    // git's own diff of one side.
    static std::optional<DiffDocument> parsedSide(StagingSide side, bool ignoringWhitespace,
                                                  const GitRepositoryLocation &file);
    // One side computed from its two texts: HEAD → index, or index → the
    // working file at `workingPath`.
    static std::optional<DiffDocument> computedSide(StagingSide side, bool ignoringWhitespace,
                                                    const std::string &workingPath, const GitRepositoryLocation &file);

    // ---- Loading (blocking; off the main thread) ----

    // The diff of the file at `path` against `base`: computed from the two
    // texts the base names, else parsed from git's own diff. None when the
    // file lies in no repository or no route gives a document.
    static std::optional<DiffDocument> load(const std::string &path, const DiffBase &base, bool ignoringWhitespace);
    // One staging side, or the unstaged side when it has changes and else
    // the staged one (Automatic).
    enum class SideMode { Unstaged, Staged, Automatic };
    static std::optional<DiffDocument> loadSide(SideMode mode, const std::string &path,
                                                const GitRepositoryLocation &file, bool ignoringWhitespace);
    // The working file against HEAD, or against its merge base with a branch.
    static std::optional<DiffDocument> loadAgainstRef(const DiffBase &base, const std::string &path,
                                                      const GitRepositoryLocation &file, bool ignoringWhitespace);
    // What a commit changed in the file.
    static std::optional<DiffDocument> loadCommit(const std::string &commit, const GitRepositoryLocation &file,
                                                  bool ignoringWhitespace);
    // Whether the view must not edit the document loaded for `base`.
    static bool isReadOnly(const DiffDocument &document, const DiffBase &base);
    // Whether the document's new side is the working file, which a diff
    // tab's buffer holds, rather than the index or a commit: only then is
    // the buffer diffed against its base as it changes.
    static bool newSideIsWorkingFile(const DiffDocument &document, const DiffBase &base);
};

// Lines of a text counted as the diff counts them: line feeds, plus one
// when text follows the last one.
int diffLineCount(std::string_view text);

} // namespace tamb
