// The fixture of the desktop's tests: the drag fixture with the desktop
// started by the test itself (not by the environment), and stopped after.
#pragma once

#include <cstdlib>

#include "drg_fixture.h"
#include "wptest.h"

class DesktopTest : public drgtest::DrgTest {
 protected:
  void SetUp() override {
    DrgTest::SetUp();
    unsetenv("ZARVEL_DESKTOP");
  }
  void TearDown() override {
    WptStopDesktop();
    DrgTest::TearDown();
  }
};
