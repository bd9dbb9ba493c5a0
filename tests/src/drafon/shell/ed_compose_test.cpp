// Connect's choice of the next part: the nearest start point, unless an end
// point is strictly nearer; ties go to the lower index and to the start.
#include <gtest/gtest.h>

#include "src/drafon/shell/ed_compose.h"

namespace {

TEST(EdConnect, NearestEndPointAndItsTies) {
    const struct Case {
        const char* what;
        EdEndPoints parts[2];
        int index; // the part chosen
        int end;   // 1 when its end point won
    } cases[] = {
        {"start nearer", {{3, 0, 10, 0}, {20, 0, 30, 0}}, 0, 0},
        {"end strictly nearer", {{10, 0, 2, 0}, {20, 0, 30, 0}}, 0, 1},
        {"end as near as a start: the start", {{5, 0, 40, 0}, {40, 0, 5, 0}}, 0, 0},
        {"end as near as its own start: the start", {{0, 4, 4, 0}, {50, 0, 60, 0}}, 0, 0},
        {"two starts equally near: the first", {{0, 6, 90, 0}, {6, 0, 90, 0}}, 0, 0},
        {"two ends equally near: the first", {{90, 0, 0, 6}, {80, 0, 6, 0}}, 0, 1},
    };
    const int32_t origin[2] = {0, 0};
    for (const Case& c : cases) {
        int index = -1;
        EXPECT_EQ(ed_nearest_endpoint(origin, c.parts, 2, &index), c.end) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
}

} // namespace
