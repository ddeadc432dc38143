#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class PerfLog;

// One editor that the launch-time parse benchmark loads a file into: a
// fresh text view in a 1000 x 700 scroll view, then the file's syntax
// highlighter. The benchmark times setText and makeHighlighter; the rest
// is set-up it does not time. Main thread (it makes widgets).
class PerfParseEditor {
public:
    virtual ~PerfParseEditor() = default;
    // Brings the view's frame up to date.
    virtual void updateFrame() = 0;
    // Sets the whole text of the view.
    virtual void setText(std::u16string_view text) = 0;
    // Makes the view's highlighter for the file, which parses and colours
    // the whole text before returning.
    virtual void makeHighlighter(const std::string &path) = 0;
};

// Makes one fresh editor with an empty text.
using PerfParseEditorFactory = std::function<std::unique_ptr<PerfParseEditor>()>;

// The launch-time parse benchmark. Call first thing at launch, once the
// application object exists. Given the files of "--perf-parse" (a
// comma-separated list: PerfLog::benchmarkFiles), loads and highlights each file once
// to warm up, writes the "measured" line, does it again with timings, writes
// the "complete" line, asks the application to quit on a later turn of the
// event loop (when there is an application object) and returns true: the
// caller then skips the normal start-up. Returns false for no files
// ("--perf-parse" absent or last). The passes run even when the log is off; they
// then write nothing. A file that cannot be read or is not UTF-8 gives a
// "!! could not read" line and the benchmark goes on with the next.
bool runPerfParseBenchmark(const std::optional<std::vector<std::string>> &files, PerfLog &log,
                           const PerfParseEditorFactory &makeEditor);

// One file of the benchmark: in the measured pass (`warmup` false) its
// "--- <name> chars=<UTF-16 length>" line, then the timed steps.
void perfParseFile(const std::string &path, bool warmup, PerfLog &log, const PerfParseEditorFactory &makeEditor);

} // namespace tamb
