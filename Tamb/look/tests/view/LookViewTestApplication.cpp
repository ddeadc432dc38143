/*
 * Names QApplication as the test application, since widgets need one.
 */
#include "foundation/testing/TestEnvironment.h"

#include <QApplication>

TAMB_TEST_APPLICATION(QApplication)
