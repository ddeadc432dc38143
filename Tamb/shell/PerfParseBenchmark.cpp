#include "shell/PerfParseBenchmark.h"

#include "editor/host/EditorPerfParse.h"
#include "foundation/PerfLog.h"
#include "foundation/PerfParseBenchmark.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

namespace tamb::shell {

bool runPerfParseBenchmark(const std::optional<std::vector<std::string>> &files, const std::function<void()> &terminate)
{
    if (!tamb::runPerfParseBenchmark(files, PerfLog::shared(), editor::makePerfParseEditor)) return false;
    // The runner already asked the application object to quit; the
    // delegate's quit is asked as well, whichever of the two comes first.
    if (terminate) QTimer::singleShot(0, qApp, terminate);
    return true;
}

} // namespace tamb::shell
