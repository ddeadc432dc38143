// The one Qt application object of the claude back-end's test executable:
// the event loop that main-thread completions, the session timers and the
// Messages API requests run on.

#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>

TAMB_TEST_APPLICATION(QCoreApplication)
