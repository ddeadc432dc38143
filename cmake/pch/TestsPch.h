#pragma once
#include "QtCorePch.h"
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
