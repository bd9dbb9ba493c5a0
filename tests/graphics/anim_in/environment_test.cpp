// The display system once for the whole program: a TEXT carrying an input
// animation measures the animation's run-time text in its font.
#include "graphics/gr_disp.h"
#include "tests/platform/gdi/lsan_qt.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class InputEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
        unsetenv("QVPATH");
        ASSERT_EQ(gr_init(), 0);
    }
};

const auto* env = ::testing::AddGlobalTestEnvironment(new InputEnvironment);

} // namespace
