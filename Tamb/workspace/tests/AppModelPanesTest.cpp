#include <gtest/gtest.h>

#include "workspace/tests/AppModelSupport.h"
