#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The presenter draws into a real text view, laid out with real fonts
// (ctest sets QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
