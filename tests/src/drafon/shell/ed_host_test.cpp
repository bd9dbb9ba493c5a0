// The editor's host hooks: fixed answers of the run-time hooks and the
// up-calls of graphics.
#include <cstring>

#include "base/host.h"
#include "graphics/gobj_class.h"
#include "graphics/gupcall.h"
#include "script/scr_init.h"
#include "script/scr_tso.h"
#include "tests/src/drafon/shell/ed_fixture.h"

namespace {

// Runs with no fixture and no started editor, so the answers must come without a context, an
// installation or a user interface.
TEST(EdHost, FixedAnswers) {
    EXPECT_EQ(host_program_kind(), PK_EDITOR);
    EXPECT_EQ(host_file_denied("/any/file.g"), 0);
    // Starts off zero, so the 0 read back shows that the hook writes the output and does not
    // merely return success.
    int64_t t = 12345;
    EXPECT_EQ(host_file_time("/any/file.g", &t), 0);
    EXPECT_EQ(t, 0);
    double d = 2.5;
    host_value_to_double(nullptr, 1, &d);
    EXPECT_EQ(d, 2.5); // the output keeps the caller's value
    int32_t i = 7;
    host_value_to_int(nullptr, 1, &i);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(host_map_color(0x123456u), 0x123456u);
    EXPECT_EQ(host_tag_write_value(0, 1, nullptr), -1);
    EXPECT_EQ(host_value_from_double(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(host_set_drawing_name(0, "a", "b", 0), -1);
    EXPECT_EQ(host_notify(32900, 0, "x"), 0);
    EXPECT_EQ(host_set_update_callback(nullptr), 0);
    EXPECT_EQ(host_time(), 0u);
    EXPECT_EQ(host_check_logon("u", "p"), -1);
    uint32_t tags[1] = {0};
    EXPECT_EQ(host_rt_read(0, tags, 1, nullptr), -1);
    EXPECT_EQ(host_rt_write(0, tags, 1, nullptr), -1);
    EXPECT_EQ(host_rt_forced_write(0, tags, 1, nullptr), -1);
    EXPECT_EQ(host_rt_read_anim(0, tags, 1, nullptr), -1);
    EXPECT_EQ(host_rt_last_error(0), -1);
    char out[49];
    EXPECT_EQ(host_template_scan(nullptr, nullptr, "TANK1.LEVEL", out), -1) << "no reference";
}

class EdHostUpcalls : public EdFixture {};

// Empties the hook tables first, so that a filled table afterwards can only come from
// ed_install_upcalls. gup_first_missing gives the first entry still unset, and null once nothing
// is missing.
TEST_F(EdHostUpcalls, StartInstallsEveryLayer) {
    gup_reset();
    EXPECT_NE(gup_first_missing(), nullptr);
    EXPECT_EQ(ed_install_upcalls(), 0);
    EXPECT_EQ(gup_first_missing(), nullptr);
    for (GupLayer l : {GUP_ANIM, GUP_SCRIPT, GUP_RUNTIME})
        EXPECT_EQ(gup_installed(l), 1) << gup_layer_name(l);
    // The script layer's own entries; libraries are refused until they exist.
    EXPECT_EQ(gup_script().tso_proc, &scr_tso_proc);
    EXPECT_EQ(gup_script().check_scripts, &scr_check_scripts);
    EXPECT_EQ(gup_script().save_library(nullptr, "/x.tss"), -1);
    // The refused save_library must report its -1 silently: a box would have left a question in
    // the scripted driver.
    EXPECT_TRUE(ui.questions().empty());
    // The tables are global and outlive the test, so they are emptied again for whichever test
    // runs next.
    gup_reset();
}

} // namespace
