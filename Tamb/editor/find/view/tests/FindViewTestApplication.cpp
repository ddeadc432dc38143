#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The bar and the indicator are real widgets, shown offscreen (ctest sets
// QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
