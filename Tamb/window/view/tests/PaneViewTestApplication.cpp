#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

// The pane widgets are laid out, dragged and grabbed offscreen (ctest sets
// QT_QPA_PLATFORM=offscreen).
TAMB_TEST_APPLICATION(QApplication)
