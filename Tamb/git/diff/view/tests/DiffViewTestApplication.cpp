#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The diff views measure with real fonts and paint offscreen (ctest sets
// QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
