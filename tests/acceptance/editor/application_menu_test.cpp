// The Application menu and the way from one domain's drawings to the
// other's, picked from the real menu bar on the demo.
#include "tests/acceptance/support/acc_editor.h"

#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_prompt.h"

namespace {

using AccApplication = AccEditor;

// Application/Switch Domain picked from the menu asks for the domain (its
// id lies in the range of the Windows-menu numbers, which once took it);
// USER chosen there, File/Open lists and opens the USER drawing line1.g.
TEST_F(AccApplication, SwitchDomainFromTheMenuReachesTheUserDrawings) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    std::vector<std::string> domains;
    ui.on_dialog(ED_DLG_DOMAIN, [&](QWidget* d) { domains = acc_lines(d, ED_CH_DOMAINS); });
    ui.script_dialog(ED_DLG_DOMAIN, {{UiDlgAction::SELECT, ED_CH_DOMAINS, 1, ""},
                                     {UiDlgAction::CLICK, DLG_ID_OK, -1, ""}});
    ASSERT_TRUE(menu(5012)) << "Application/Switch Domain is missing or gray";
    ASSERT_TRUE(dialog_was_run(ED_DLG_DOMAIN)) << "Switch Domain asked for no domain";
    EXPECT_EQ(domains, (std::vector<std::string>{"SHARED", "USER"}));
    EXPECT_STREQ(ed_domain, "USER");

    std::vector<std::string> files;
    ui.on_dialog(ED_DLG_FILES_SMALL, [&](QWidget* d) { files = acc_lines(d, ED_CH_FILES); });
    ui.script_dialog(ED_DLG_FILES_SMALL, {{UiDlgAction::SELECT, ED_CH_FILES, 0, ""},
                                          {UiDlgAction::CLICK, DLG_ID_OK, -1, ""}});
    ASSERT_TRUE(menu(4101));
    EXPECT_EQ(files, (std::vector<std::string>{"line1.g"}));
    ASSERT_NE(ed_context->current, nullptr) << "File/Open opened nothing";
    EXPECT_STREQ(ed_context->current->name, "line1.g");
    EXPECT_STREQ(ed_context->current->domain, "USER");
}

// The chooser with a domain list (File/Delete's, dialog 1107) lists the
// application's domains, and a click on one lists that domain's drawings.
TEST_F(AccApplication, TheChoosersDomainListListsEachDomainsDrawings) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    std::vector<std::string> domains, shared_files, user_files;
    ui.on_dialog(ED_DLG_FILES, [&](QWidget* d) {
        domains = acc_lines(d, ED_CH_DOMAINS);
        shared_files = acc_lines(d, ED_CH_FILES);
        if (acc_click_line(d, ED_CH_DOMAINS, 1))
            user_files = acc_lines(d, ED_CH_FILES);
    });
    // Then the scripted Escape: nothing is deleted.
    ASSERT_TRUE(menu(4108));
    ASSERT_TRUE(dialog_was_run(ED_DLG_FILES));
    EXPECT_EQ(domains, (std::vector<std::string>{"SHARED", "USER"}));
    EXPECT_EQ(shared_files, (std::vector<std::string>{"overview.g", "symbols.g"}));
    EXPECT_EQ(user_files, (std::vector<std::string>{"line1.g"}));
    EXPECT_STREQ(ed_domain, "SHARED") << "a domain picked in a chooser holds for that command only";
}

// Application/Tag Count picked from the menu shows the counts of the demo's
// tags (it was bound to no handler).
TEST_F(AccApplication, TagCountFromTheMenuShowsTheCounts) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    std::string total;
    ui.on_dialog(ED_DLG_TAG_COUNT, [&](QWidget* d) {
        std::vector<std::string> t = acc_lines(d, ED_TAG_COUNT_TOTAL);
        total = t.empty() ? "" : t[0];
    });
    ASSERT_TRUE(menu(4112)) << "Application/Tag Count is missing or gray";
    ASSERT_TRUE(dialog_was_run(ED_DLG_TAG_COUNT)) << "Tag Count showed nothing";
    // The demo's seed: LEVEL1, TEMPS, MSG1, PUMP, PUMP.SPEED, PUMP1, PUMP10,
    // SETPOINT.
    EXPECT_NE(total.find('8'), std::string::npos) << total;
}

} // namespace
