// Entry point of the Wine test driver: GoogleTest's flags, then our own.
#include <gtest/gtest.h>

#include "driver_config.h"

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  parseDriverConfig(argc, argv);
  return RUN_ALL_TESTS();
}
