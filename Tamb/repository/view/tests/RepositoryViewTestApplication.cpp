#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The browser's columns are laid out and dragged offscreen (ctest sets
// QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
