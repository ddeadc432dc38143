#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// Typesetting measures with real fonts, and the render checks paint the
// content view offscreen (ctest sets QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
