// The agents tests' one Qt application object (main-thread deliveries).
#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>

TAMB_TEST_APPLICATION(QCoreApplication)
