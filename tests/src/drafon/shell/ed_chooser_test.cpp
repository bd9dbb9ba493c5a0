// The file choosers: the file-name rule, listings of the drawing
// directory, names that must stay inside it, the Bundlet chooser's
// registered packs and the typed-name checks.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <cstring>
#include <fstream>

#include "anim/anim_db.h"
#include "base/msg.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_file.h"

namespace {

UiDlgAction click(int control) {
    return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
}
UiDlgAction text(int control, const std::string& t) {
    return UiDlgAction{UiDlgAction::TEXT, control, -1, t};
}
UiDlgAction select(int control, int line) {
    return UiDlgAction{UiDlgAction::SELECT, control, line, ""};
}

TEST(EdFileName, TheRuleOfEachMode) {
    const struct {
        const char* name;
        int mode;
        const char* key; // null: accepted
    } rows[] = {
        {"Tank_01.g", 0, nullptr},    {"1tank.g", 0, "INVFFIRSTCHAR"},
        {"tank-1.g", 0, "INVFCHAR"},  {"tanklevel9.g", 0, "INVFLEN"},
        {"tank.gx", 0, "INVFEXT"},    {"tank", 0, nullptr},
        {"tank.", 0, nullptr},        {"tank.gp", 0, nullptr},
        {"TANK.G", 0, nullptr},       {"tank.gpp", 0, "INVFEXT"},
        {"tank.x", 0, "INVFEXT"},     {"tank.g", 1, "INVFEXT"},
        {"tank.GP", 1, nullptr},      {"lib.TSS", 10, nullptr},
        {"lib.ts", 10, "INVFEXT"},    {"lib.g", 10, "INVFEXT"},
        {"abcdefgh.g", 0, nullptr},   {"abcdefghi.g", 0, "INVFLEN"},
        {"abcdefgh", 0, nullptr},     {"abcdefghi", 0, "INVFLEN"},
        {"", 0, "INVFFIRSTCHAR"},
        {"..", 0, "INVFFIRSTCHAR"},   {"a\\b.g", 0, "INVFCHAR"},
        {"a/b.g", 0, "INVFCHAR"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.name << " mode " << r.mode);
        const char* key = ed_check_file_name(r.name, r.mode);
        if (r.key)
            EXPECT_STREQ(key, r.key);
        else
            EXPECT_EQ(key, nullptr);
    }
}

class EdChooser : public EdFixture {
protected:
    EdInstall inst;
    std::string drw;

    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {"-Nshared"}), 0);
        drw = inst.app + "/shared/drw";
        ui.clear();
    }
    void touch(const std::string& name) { std::ofstream(drw + "/" + name) << "x"; }
    std::vector<std::string> list(const char* pattern, int registered_only) {
        char buf[4096];
        ed_list_files(pattern, registered_only, buf, sizeof buf);
        std::vector<std::string> out;
        std::string cur;
        for (const char* p = buf; *p; ++p)
            if (*p == '\n') {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += *p;
            }
        return out;
    }
};

// Listings match the pattern ignoring case, lower-case the names, and
// leave out what is no plain name.
TEST_F(EdChooser, ListingsMatchIgnoringCaseAndHideNamesThatAreNoPlainComponent) {
    for (const char* n : {"Boiler.G", "pump.g", "a\\b.g", "pack.gp", "notes.txt"})
        touch(n);
    std::filesystem::create_directories(drw + "/dir.g");
    EXPECT_EQ(list("*.g", 0), (std::vector<std::string>{"boiler.g", "pump.g"}));
    EXPECT_EQ(list("*.gp", 0), std::vector<std::string>{"pack.gp"});
}

// A name is joined to the drawing directory as one component, never
// parsed; the file's real spelling is used when it exists.
TEST_F(EdChooser, NamesAreJoinedAsOneComponent) {
    touch("Boiler.G");
    const struct {
        const char* name;
        int rc;
        std::string path;
    } rows[] = {
        {"boiler.g", 0, "/Boiler.G"}, {"new.g", 0, "/new.g"}, {"..", -1, ""},
        {".", -1, ""},                {"..\\x.g", -1, ""},    {"a\\b.g", -1, ""},
        {"../user/x.g", -1, ""},      {"", -1, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        char out[512];
        EXPECT_EQ(ed_join_drawing_dir(r.name, out, sizeof out), r.rc);
        EXPECT_EQ(std::string(out), r.rc == 0 ? drw + r.path : "");
    }
}

// The Bundlet chooser lists only the packs registered in the domain.
TEST_F(EdChooser, TheBundletChooserHidesUnregisteredPacks) {
    touch("known.gp");
    touch("stray.gp");
    ASSERT_EQ(anim_display_id_put("known.gp", 5u, 1), 0);
    EXPECT_EQ(list("*.gp", 1), std::vector<std::string>{"known.gp"});
    EdFileBlock* b = ed_file_block_new();
    FileRequest r{};
    r.flags = FR_BUNDLET;
    r.max_path = ED_PATH_MAX;
    std::strcpy(r.pattern, "*.gp");
    r.block = b;
    ui.script_dialog(ED_DLG_FILES, {select(ED_CH_FILES, 0), UiDlgAction{UiDlgAction::CHECK, ED_CH_CHECK, 1, ""}, click(DLG_ID_OK)});
    ASSERT_EQ(ed_pack_chooser(&r), 0);
    EXPECT_EQ(std::string(b->path), drw + "/known.gp");
    EXPECT_TRUE(r.flags & FR_READONLY);
    ed_file_block_free(b);
}

// A typed name that is not a line must pass the rule: the key's text with
// caption FNERR, the chooser stays; a name holding '\' or ".." is refused
// even when the directory holds such a file.
TEST_F(EdChooser, TypedNamesAreCheckedAndTheChooserStays) {
    touch("a\\b.g");
    const struct {
        const char* typed;
        const char* key;
    } rows[] = {{"1tank.g", "INVFFIRSTCHAR"}, {"a\\b.g", "INVFCHAR"}, {"..", "INVFCHAR"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ui.clear();
        EdFileBlock* b = ed_file_block_new();
        FileRequest r{};
        r.flags = FR_OPEN;
        r.max_path = ED_PATH_MAX;
        std::strcpy(r.pattern, "*.g");
        r.block = b;
        ui.script_dialog(ED_DLG_FILES_SMALL,
                         {text(ED_CH_NAME, row.typed), click(DLG_ID_OK), click(DLG_ID_CANCEL)});
        EXPECT_EQ(ed_file_chooser(&r), -1);
        const auto boxes = asked("box ");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(msg_lookup(row.key)), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(msg_lookup("FNERR")), std::string::npos) << boxes[0];
        ed_file_block_free(b);
    }
}

// OK with an empty name field shows NOFILE and the chooser stays.
TEST_F(EdChooser, AnEmptyNameShowsNoFile) {
    EdFileBlock* b = ed_file_block_new();
    FileRequest r{};
    r.flags = FR_OPEN;
    r.max_path = ED_PATH_MAX;
    std::strcpy(r.pattern, "*.g");
    r.block = b;
    ui.script_dialog(ED_DLG_FILES_SMALL, {text(ED_CH_NAME, ""), click(DLG_ID_OK), click(DLG_ID_CANCEL)});
    EXPECT_EQ(ed_file_chooser(&r), -1);
    ASSERT_EQ(asked("box ").size(), 1u);
    EXPECT_NE(asked("box ")[0].find(msg_lookup("NOFILE")), std::string::npos);
    ed_file_block_free(b);
}

// The window-name chooser on a table without record-name field answers
// -1 without a dialog.
TEST_F(EdChooser, TheWindowChooserWithoutNameFieldAnswersAtOnce) {
    TableDesc t{};
    char name[17] = "X";
    EXPECT_EQ(ed_choose_shared_drawing(&t, name, "title"), -1);
    EXPECT_TRUE(asked("dialog").empty());
}

} // namespace
