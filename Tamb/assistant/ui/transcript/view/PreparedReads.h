#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace tamb {

// The large read a transcript has put together off the main thread before
// a backfill step realises its row: which row the workers are putting
// together, and the one that is ready, taken once by its row as long as
// the row still shows the same read (its output, file and appearance).
// Main thread.
class PreparedReads {
public:
    // A read's row, made of its output: its lines without their numbers
    // (and as UTF-16), the numbers, one number of each length (the gutter
    // is as wide as the widest) and the run key of its colours.
    struct Read {
        std::string rowKey;
        std::string content;
        std::string url;
        bool dark = false;
        std::vector<std::string> numbers;
        std::string text;
        QString shown;
        std::vector<std::string> labelLengths;
        std::string coloursKey;
    };

    void preparing(const std::string &rowKey) { m_preparing = rowKey; }
    bool isPreparing(const std::string &rowKey) const { return rowKey == m_preparing; }
    // The workers are done with `read`.
    void arrived(std::shared_ptr<Read> read);
    bool readyFor(const std::string &rowKey, bool dark) const { return m_ready && m_ready->rowKey == rowKey && m_ready->dark == dark; }
    // The ready read of a row that shows `content` of `url`, once; none for any other.
    std::shared_ptr<Read> take(const std::string &rowKey, const std::string &content, const std::string &url, bool dark);
    void drop() { m_ready.reset(); }

private:
    std::string m_preparing;
    std::shared_ptr<Read> m_ready;
};

} // namespace tamb
