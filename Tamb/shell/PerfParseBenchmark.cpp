#include "shell/PerfParseBenchmark.h"

#include "editor/view/EditorTextView.h"
#include "foundation/PerfLog.h"
#include "settings/SyntaxTheme.h"
#include "syntax/TreeSitterHighlighter.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

#include <filesystem>

namespace tamb::shell {

namespace {

void parseFile(const std::string &path, bool warmUp)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        perfLog([&] { return "!! could not read " + path; });
        return;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        perfLog([&] { return "!! could not read " + path; });
        return;
    }
    if (!warmUp)
        perfLog([&] { return "--- " + std::filesystem::path(path).filename().string() + " chars=" + std::to_string(text.size()); });

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    EditorTextView view(QString(), font, QApplication::palette().color(QPalette::Text), 1.0, false, true, true, 0, false, nullptr);
    view.resize(1000, 700);
    view.updateFrameIfNeeded();
    double start = PerfLog::now();
    view.setText(text);
    perfLogElapsed(warmUp ? "[warmup]  setText" : "  setText", start);
    view.updateFrameIfNeeded();

    // The whole text parsed and coloured at once, on this thread, so the
    // time is the parse's and not the background queue's.
    start = PerfLog::now();
    const std::u16string content(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    (void)syntax::TreeSitterHighlighter::highlightSnippet(content, path, SyntaxTheme::current(false));
    perfLogElapsed(warmUp ? "[warmup]  parse + highlight" : "  parse + highlight", start);
}

} // namespace

bool runPerfParseBenchmark(const std::vector<std::string> &arguments, const std::function<void()> &terminate)
{
    const std::optional<std::vector<std::string>> files = PerfLog::parseBenchmarkFiles(arguments);
    if (!files) return false;
    for (const std::string &file : *files) parseFile(file, true);
    perfLog([] { return std::string("================ measured ================"); });
    for (const std::string &file : *files) parseFile(file, false);
    perfLog([] { return std::string("=== perf-parse complete ==="); });
    if (terminate) QTimer::singleShot(0, qApp, terminate);
    return true;
}

} // namespace tamb::shell
