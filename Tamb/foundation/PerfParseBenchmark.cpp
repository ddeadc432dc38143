/*
 * Takes the whole list through the editor twice, so the measured pass starts only after each file
 * has had its warm-up. Both passes share one routine, which reads the file anew and asks for a new
 * editor each time. Results leave only as log lines.
 */
#include "foundation/PerfParseBenchmark.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "foundation/AtomicFile.h"
#include "foundation/PathComponents.h"
#include "foundation/PerfLog.h"
#include "foundation/Utf8.h"

namespace tamb {

void perfParseFile(const std::string &path, bool warmup, PerfLog &log, const PerfParseEditorFactory &makeEditor)
{
    auto bytes = readFile(path);
    if (!bytes || !isValidUtf8(*bytes)) {
        log.log([&] { return "!! could not read " + path; });
        return;
    }
    const std::u16string text = utf16FromUtf8(*bytes);
    if (!warmup) log.log([&] { return "--- " + lastPathComponent(path) + " chars=" + std::to_string(text.size()); });

    auto editor = makeEditor();
    // The file then keeps its heading line but gets no timings.
    if (!editor) return;
    editor->updateFrame();
    const bool timing = log.writing();
    double start = PerfLog::now();
    editor->setText(text);
    if (timing) log.elapsed(warmup ? "[warmup]  setText" : "  setText", start);
    // Falls between the two timings, so its cost counts in neither.
    editor->updateFrame();
    start = PerfLog::now();
    editor->makeHighlighter(path);
    if (timing) log.elapsed(warmup ? "[warmup]  parse + highlight" : "  parse + highlight", start);
}

bool runPerfParseBenchmark(const std::optional<std::vector<std::string>> &files, PerfLog &log,
                           const PerfParseEditorFactory &makeEditor)
{
    // An empty list is not an absent one: it still logs both marker lines, queues the quit and
    // returns true.
    if (!files) return false;
    for (const auto &file : *files) perfParseFile(file, /*warmup=*/true, log, makeEditor);
    log.log([] { return "================ measured ================"; });
    for (const auto &file : *files) perfParseFile(file, /*warmup=*/false, log, makeEditor);
    log.log([] { return "=== perf-parse complete ==="; });
    // Queued, because quit() has no effect before the event loop runs.
    if (auto *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

} // namespace tamb
