#include "foundation/testing/TestEnvironment.h"

#include <QGuiApplication>

// Measuring glyphs needs the application object (ctest sets
// QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QGuiApplication)
