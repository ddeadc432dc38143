#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The sidebar's lists are laid out, typed into and dragged offscreen (ctest
// sets QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
