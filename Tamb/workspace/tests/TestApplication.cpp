// The window-model tests' one Qt application object: the window's MCP
// server listens on a thread with an event loop of its own, which needs it.
#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>

TAMB_TEST_APPLICATION(QCoreApplication)
