#pragma once
#include "QtGuiPch.h"
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
