// input_fixture: what the input and window animation tests share: the
// output animations' drawing with its TEXT parents, the run-time test host
// over the simulated kernel with a digital, an analog and a message table,
// and reads of the kernel's values.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "graphics/anim_classes.h"
#include "graphics/gupcall.h"
#include "tests/graphics/anim_out/anim_fixture.h"
#include "tests/support/gup_testhost.h"
#include "tests/support/rthost.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

namespace input_fixture {

using namespace anim_fixture;

// Block offsets of TINPUT and SINPUT.
enum {
    IN_VALUE = 0,
    IN_KEY = 54,
    IN_MODIFIERS = 58,
    IN_KIND = 62,
    IN_ECHO = 66,
    IN_LOW = 74,
    IN_HIGH = 90,
    IN_PICTURE = 106,
    IN_CLASS = 744,
    IN_LOG = 777,
};

const uint16_t BITS = 1, SHORTS = 2, TEXTS = 3, FLOATS = 4;

inline void put_text(uint8_t* block, int offset, const char* text) {
    std::strcpy(reinterpret_cast<char*>(block + offset), text);
}

// The run-time host with the up-calls of the test host installed and the
// security class table cleared.
struct RunTime : AnimDrawing {
    RunTime() {
        rthost_start(drawing);
        EXPECT_EQ(rthost_add_table(BITS, QVK_DIGITAL, 8), 0);
        EXPECT_EQ(rthost_add_table(SHORTS, QVK_ANALOG, 8), 0);
        EXPECT_EQ(rthost_add_table(TEXTS, QVK_MESSAGE, 8), 0);
        EXPECT_EQ(rthost_add_table(FLOATS, QVK_FLOAT, 8), 0);
        EXPECT_EQ(testhost_install_upcalls(), 0);
    }
    ~RunTime() {
        input_class_table = nullptr;
        input_class_count = 0;
        rtanim_windows = nullptr;
        rtanim_window_count = 0;
        rtanim_load_entry = nullptr;
        rthost_stop();
        gup_reset();
    }
    // The kernel's number of a numeric tag.
    double number(uint32_t tag) {
        RtValueBlock v;
        std::memset(&v, 0, sizeof v);
        TagId id = tag;
        EXPECT_EQ(qvk_read(rthost::st().task, &id, 1, &v), 0);
        double out = 0;
        rthost::number(&v, rthost::tag_type(tag), &out);
        return out;
    }
    // The kernel's text of a message tag.
    std::string message(uint32_t tag) {
        char buf[64] = {};
        RtValueBlock v;
        std::memset(&v, 0, sizeof v);
        v.msg.text = buf;
        v.msg.capacity = 63;
        TagId id = tag;
        EXPECT_EQ(qvk_read(rthost::st().task, &id, 1, &v), 0);
        return std::string(buf, v.msg.length);
    }
};

} // namespace input_fixture
