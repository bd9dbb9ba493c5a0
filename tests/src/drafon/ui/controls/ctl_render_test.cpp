// Renders a dialog holding every control to a PNG (a test artefact to look
// at), and checks the dialog holds what it was given.
#include <cstring>

#include "src/drafon/ui/controls/ctl_rows.h"
#include "tests/src/drafon/ui/controls/ctl_fixture.h"

namespace {

// Builds one dialog with a control of every class in the table, gives most of them values through
// messages, shows it and grabs it as an image. The controls are reached by id through a lookup
// over the dialog's children, so all must exist before the first message goes out. The grabbed
// picture is meant for the eye; the test itself only checks creation, the row allocation, the
// exposure, the saving and the image size.
TEST(CtlSmallRender, EveryControlInOneDialog) {
    QDialog d;
    d.resize(900, 560);
    struct Place {
        const char* cls;
        int id;
        QRect r;
    } places[] = {
        {"colorpal", 1561, {10, 10, 170, 170}}, {"matctrl", 1563, {190, 10, 90, 130}},
        {"lstyle", 1442, {290, 10, 120, 80}},   {"clrctrl", 1560, {290, 100, 120, 40}},
        {"linctrl", 1440, {420, 10, 160, 30}},  {"txtctrl", 1445, {420, 50, 300, 60}},
        {"palclass", 1612, {590, 10, 40, 30}},  {"blink", 1, {640, 10, 90, 20}},
        {"arrclass", 1382, {420, 120, 100, 30}}, {"static_bmp", 1031, {740, 10, 34, 34}},
        {"static_nbmp", 1076, {740, 50, 72, 24}}, {"limclass", 1530, {10, 190, 700, 150}},
        {"tvarclass", 1373, {10, 350, 880, 160}},
    };
    for (const Place& p : places)
        ASSERT_NE(ed_ctl_create(p.cls, &d, p.id, p.r), nullptr) << p.cls;
    auto ctl = [&d](int id) {
        // The search goes through nested children too, and a row control's cells are EdControls
        // without a ctlId, so the property is tested before the id is compared.
        for (EdControl* c : d.findChildren<EdControl*>())
            if (c->property("ctlId").isValid() && c->ctlId() == id)
                return c;
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return (EdControl*)nullptr;
    };
    ed_ctl_send(ctl(1561), CTLM_SET, 0, 21);
    ed_ctl_send(ctl(1563), CTLM_SET, 2, 0);
    ed_ctl_send(ctl(1442), CTLM_SET, 1, 0);
    ed_ctl_send(ctl(1560), CTLM_SET, 10003, 5);
    ed_ctl_send(ctl(1560), CTLM_SET, 10004, 63);
    ed_ctl_send(ctl(1560), CTLM_SET, 10005, 5);
    ed_ctl_send(ctl(1560), CTLM_SET, 10006, 2);
    ed_ctl_send(ctl(1440), CTLM_SET, 10003, 8);
    ed_ctl_send(ctl(1440), CTLM_SET, 10004, 3);
    ed_ctl_send(ctl(1445), CTLM_SET, 10003, (intptr_t) "default");
    ed_ctl_send(ctl(1445), CTLM_SET, 10006, 12);
    ed_ctl_send(ctl(1445), CTLM_SET, 10008, 20);
    ed_ctl_send(ctl(1445), CTLM_SET, 10007, 0x200 | 0x2000 | 0x20);
    ed_ctl_send(ctl(1612), CTLM_SET, 30, 0);
    ed_ctl_send(ctl(1382), CTLM_LOAD, 0, 0);
    ed_ctl_send(ctl(1382), CTLM_SET, 2, 0);
    // CTLM_GET hands a row to the control; row 5, for example, gets colours 5 and 58, blink 2 and
    // the text "50". Only row 2 is marked.
    for (int i = 0; i < 16; ++i) {
        LimitRow r;
        std::memset(&r, 0, sizeof r);
        r.fg_colour = i;
        r.bk_colour = 63 - i;
        r.blink = i % 3;
        r.mark = i == 2;
        std::snprintf(r.limit, sizeof r.limit, "%d", i * 10);
        ed_ctl_send(ctl(1530), CTLM_GET, uintptr_t(i), (intptr_t)&r);
    }
    // The variable rows must be created before any can be filled; 0 means they were.
    ASSERT_EQ(ed_ctl_send(ctl(1373), CTLM_CREATE_ROWS, 6, 0), 0);
    for (int i = 0; i < 6; ++i) {
        TvarRow r;
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.label, sizeof r.label, "Variable %d", i);
        std::snprintf(r.value, sizeof r.value, "V%d", i);
        ed_ctl_send(ctl(1373), CTLM_GET, uintptr_t(i), (intptr_t)&r);
    }
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QApplication::processEvents();
    const QImage img = d.grab().toImage();
    const char* out = std::getenv("CTL_RENDER_PNG");
    // Without the variable nothing is written, so an ordinary run leaves no file behind.
    if (out) {
        EXPECT_TRUE(img.save(out));
    }
    EXPECT_EQ(img.size(), QSize(900, 560));
}

} // namespace
