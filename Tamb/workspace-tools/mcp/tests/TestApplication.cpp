// The MCP tests' one Qt application object: the server answers on its
// event loop.
#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>

TAMB_TEST_APPLICATION(QCoreApplication)
