#pragma once

// The main of a benchmark of widgets: an application on the offscreen
// platform (unless QT_QPA_PLATFORM names another), then every benchmark the
// command line selects.

#include "support/BenchMain.h"

#include <QtWidgets/QApplication>

namespace benchsupport {

inline int runWidgetBenchmarks(int argc, char **argv)
{
    useOffscreenUnlessSet();
    QApplication application(argc, argv);
    return runSelectedBenchmarks(argc, argv);
}

} // namespace benchsupport
