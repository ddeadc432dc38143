#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The panels are shown, typed into and grabbed offscreen (ctest sets
// QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
