/*
 * Names QApplication as the tests' application, since widgets cannot exist without one.
 */
#include "foundation/testing/TestEnvironment.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

TAMB_TEST_APPLICATION(QApplication)
