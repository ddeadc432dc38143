#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The pill and its popup are shown and grabbed offscreen (ctest sets
// QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
