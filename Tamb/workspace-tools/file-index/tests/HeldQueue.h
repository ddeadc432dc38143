#pragma once

// The foundation's held queue, under the name these tests have always used.
#include "foundation/testing/HeldQueue.h"
