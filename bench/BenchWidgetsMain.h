#pragma once

// The main of a benchmark of widgets: an application on the offscreen
// platform (unless QT_QPA_PLATFORM names another), then every benchmark the
// command line selects.

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchsupport {

inline int runWidgetBenchmarks(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
