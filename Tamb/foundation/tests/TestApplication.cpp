// The one Qt application object of the foundation tests (the main-queue
// tests need an event loop). Other test files of this executable use it;
// none may define another.
#include "foundation/testing/TestEnvironment.h"

#include <QCoreApplication>

TAMB_TEST_APPLICATION(QCoreApplication)
