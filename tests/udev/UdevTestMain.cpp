// Test main of the udev tests: the program runs again under umockdev's preload library first, so
// that its /sys and /dev, and those of the programs it starts, can lie in a test bed.
#include <gtest/gtest.h>

#include "UdevTestBed.h"

int main(int argc, char* argv[]) {
  zol::test::EnterTestBedEnvironment(argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
