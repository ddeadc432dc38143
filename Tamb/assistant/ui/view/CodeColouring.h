#pragma once

#include "richtext/AttrString.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;
class QFont;

namespace tamb {

class OperationQueue;

// Colours code off the main thread: fences, file reads and edit diffs ask
// for their coloured text under a run key (the markdown digest of what
// decides the colours, never a short hash); the first ask starts the
// colouring on a worker and shows the plain text meanwhile; the result is
// stored under its key, so a stale one is never shown, and whoever asked
// is told on the main thread. The store is bounded. Main thread.
class CodeColouring {
public:
    static CodeColouring &shared();

    using Job = std::function<AttrString()>;
    // The coloured text under `key`, or nothing yet (then `job` runs on a
    // worker once per key, and `landed` runs on the main thread when done).
    // Asked at every paint: the job and the callback are copied only when
    // they are taken, since a job holds the whole text it colours.
    std::shared_ptr<const AttrString> coloured(const std::string &key, const Job &job, const std::function<void()> &landed);
    // The run key of a colouring: kind, then the texts that decide it.
    static std::string runKey(std::string_view kind, bool dark, std::string_view language, std::string_view text);

    // How many colourings ran on workers (tests, benchmarks).
    size_t runs() const { return m_runs; }
    // Blocks until the workers are idle and their results stored (tests).
    void waitForIdle();
    size_t pending() const { return m_pending.size(); }

private:
    CodeColouring();
    void store(const std::string &key, std::shared_ptr<const AttrString> text);

    std::unique_ptr<OperationQueue> m_queue;
    std::unordered_map<std::string, std::pair<std::shared_ptr<const AttrString>, std::list<std::string>::iterator>> m_done;
    std::list<std::string> m_order;
    std::unordered_map<std::string, std::vector<std::function<void()>>> m_pending;
    size_t m_runs = 0;
};

// The colours of one code row of the canvas: its run key and the job that
// colours its text, asked for at every paint. Rows compare by key.
struct CodeColours {
    std::string key;
    CodeColouring::Job job;
    // Runs when the colours land (the canvas paints again).
    std::function<void()> landed;
    std::shared_ptr<const AttrString> current() const { return CodeColouring::shared().coloured(key, job, landed); }
};
bool operator==(const CodeColours &a, const CodeColours &b);

// The colours of a transcript code row's text, made on a worker: a fence
// by its language (a diff or patch by its line kinds), an edit's diff by
// its line kinds with washes, a read by its file's language with its line
// numbers faint. None where nothing colours the text.
std::shared_ptr<const CodeColours> fenceColours(const QString &text, const std::optional<std::string> &language, bool dark);
std::shared_ptr<const CodeColours> diffColours(const QString &text, bool dark);
std::shared_ptr<const CodeColours> readColours(std::string content, const std::string &url, bool dark);

// Paints lines of code the canvas set in `font`, each run in its colour and
// each line over its wash; `lineStarts` are the lines' first units.
void paintColouredCodeLines(QPainter &painter, const AttrString &text, const QFont &font, const std::vector<int> &lineStarts, double lineHeight,
                            double ascent, QPointF origin, const QRectF &clip, double washLeft, double washRight, bool dark);

} // namespace tamb
