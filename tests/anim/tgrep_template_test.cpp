// Template-variable upkeep of the tag replacement module, and the fields
// of scripted objects.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anim/tgrep.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "graphics/gupcall.h"
#include "graphics/tvo.h"
#include "tests/anim/anim_fixture.h"

namespace {

// The fields of the stub scripted object: row = tag index.
std::map<int, std::string> g_tso_tags;
// One recorded call of stub_replace. The texts are copied because the caller's strings need not
// outlive the call; tso is only compared, not owned.
struct Replace {
    ObjRecord* tso;
    std::string from, to;
};
std::vector<Replace> g_replaced;

// Answers attribute reads and writes from g_tso_tags by row alone, without looking at the field
// id. Every other message, and a request without an argument, goes on to the class.
int stub_tso_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if ((msg == GOM_SET_ATTR || msg == GOM_GET_ATTR) && arg) {
        auto* req = static_cast<GobjAttrReq*>(arg);
        // A read fills this buffer with up to 48 characters and a terminator, so the caller has to
        // offer 49 bytes. A row without an entry reads as empty text.
        char* text = static_cast<char*>(req->value);
        if (msg == GOM_GET_ATTR)
            std::snprintf(text, 49, "%s", g_tso_tags[req->row].c_str());
        else
            g_tso_tags[req->row] = text;
        return 1;
    }
    // The class's proc is called, not the object's own, which is this function and would recurse
    // without end.
    return o->cls->proc(d, o, msg, arg);
}

int stub_replace(ObjRecord* tso, const char* from, const char* to) {
    g_replaced.push_back({tso, from, to});
    return 0;
}

class TgrepTemplate : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        g_tso_tags.clear();
        g_replaced.clear();
        // Starts from the current call table and exchanges one entry, so the other script calls
        // stay as they were.
        GupScriptCalls script = gup_script();
        script.replace_in_source = stub_replace;
        ASSERT_EQ(gup_install_script(&script, nullptr), GUP_OK);
    }
    void TearDown() override {
        // Takes the stub out again, so later tests do not record into g_replaced.
        gup_reset();
        AnimTest::TearDown();
    }

    // A BOX carrying a TVO with the variables given (name, value).
    ObjRecord* box_with_vars(std::vector<std::pair<const char*, const char*>> vars) {
        ObjRecord* box = object(GT_BOX, "#2");
        ObjRecord* tvo = anim_test_object(GT_TVO, "#2");
        anim_test_attach(box, tvo);
        // Set by hand here; the purge test expects 0x100 to go with the TVO and 0x10 when no TVR
        // is left under the box.
        box->flags |= 0x100 | 0x10;
        for (auto& v : vars)
            tvo_add(tvo, v.first, v.second, "text", 0);
        return box;
    }

    // The name goes in through the value buffer and the index comes back in row. Row starts at -1,
    // so an unknown name gives a negative result.
    static int var_index(ObjRecord* tvo, const char* name) {
        char buf[64] = {};
        std::snprintf(buf, sizeof buf, "%s", name);
        GobjAttrReq q = {2006, -1, buf};
        gobj_send(nullptr, tvo, GOM_GET_ATTR, &q);
        return q.row;
    }

    // Only the mask and the new name are filled; the rest of the header stays zero.
    static TgeHeader rename_to(const char* name) {
        TgeHeader h{};
        h.mask = TAG_CHG_NAME;
        std::snprintf(h.new_tag.name, sizeof h.new_tag.name, "%s", name);
        return h;
    }
};

TEST_F(TgrepTemplate, RenameFitsOrStopsAtTheFieldsLimit) {
    ObjRecord* box = box_with_vars({{"AB", "V1"}});
    ObjRecord* sym = anim_test_object(GT_SYMBOL, "#2");
    anim_test_attach(box, sym);
    ObjRecord* tvr = anim_test_tvr(sym, 1928, "x{AB}", "x{AB}");
    // Both texts of the TVR, 1993 and 1994, have to follow the rename.
    EXPECT_EQ(tgrep_tvr_rename(nullptr, box, "AB", "ABCDEFGH", TGREP_TVR_RENAME), 0);
    EXPECT_EQ(anim_test_get(tvr, 1993), "x{ABCDEFGH}");
    EXPECT_EQ(anim_test_get(tvr, 1994), "x{ABCDEFGH}");
    testhost_reset();
    // x{ABCDEFGHIJKLMN} is 17 characters: past the 15 of a symbol name.
    EXPECT_EQ(tgrep_tvr_rename(nullptr, box, "ABCDEFGH", "ABCDEFGHIJKLMN", TGREP_TVR_RENAME), -1);
    ASSERT_EQ(testhost_count("host_template_name_too_long"), 1);
    // The host is given the text without its braces, 1 + 14 = 15 characters, although the length
    // with braces decided the refusal.
    EXPECT_EQ(testhost_last("host_template_name_too_long").args.at(0), "xABCDEFGHIJKLMN");
    // A refused rename leaves the earlier text in place.
    EXPECT_EQ(anim_test_get(tvr, 1993), "x{ABCDEFGH}");
}

TEST_F(TgrepTemplate, TestModeAndTheCtobjFlags) {
    ObjRecord* box = box_with_vars({{"A", "1"}, {"B", "2"}});
    ObjRecord* paint = anim_test_object(GT_PAINT, "#2");
    anim_test_attach(box, paint);
    anim_test_tvr(paint, 1352, "{A}", "1");
    // Only this TVR gets a CTOBJ beneath it, so the two flags split the names: CTOBJ_ONLY finds B,
    // PLAIN_ONLY finds A, and no flag finds both.
    ObjRecord* with_ctobj = anim_test_tvr(paint, 1353, "{B}", "2");
    anim_test_attach(with_ctobj, anim_test_object(GT_CTOBJ, "#2"));
    struct Case {
        const char* name;
        int flags;
        int used;
    } cases[] = {
        {"A", 0, 1}, {"B", 0, 1}, {"C", 0, 0},
        {"A", TGREP_TVR_CTOBJ_ONLY, 0}, {"B", TGREP_TVR_CTOBJ_ONLY, 1},
        {"A", TGREP_TVR_PLAIN_ONLY, 1}, {"B", TGREP_TVR_PLAIN_ONLY, 0},
    };
    // In test mode the result says whether the name is in use, 1 or 0, and no new name is needed.
    for (const Case& c : cases)
        EXPECT_EQ(tgrep_tvr_rename(nullptr, box, c.name, nullptr, TGREP_TVR_TEST | c.flags), c.used)
            << c.name << " " << c.flags;
}

TEST_F(TgrepTemplate, DeletingTheLastTvrOfANameRemovesTheVariable) {
    ObjRecord* box = box_with_vars({{"PUMP", "PUMP1"}, {"KEEP", "K"}});
    ObjRecord* tvo = tvo_find_attached(box);
    ObjRecord* paint = anim_test_object(GT_PAINT, "#2");
    anim_test_attach(box, paint);
    ObjRecord* first = anim_test_tvr(paint, 1352, "{PUMP}", "PUMP1");
    ObjRecord* second = anim_test_tvr(paint, 1353, "{PUMP}", "PUMP1");
    anim_test_tvr(paint, 1354, "{KEEP}", "K");
    // The variable may go only with its last user: after this call the second TVR still refers to
    // {PUMP}.
    tgrep_delete_tvr(nullptr, first);
    EXPECT_GE(var_index(tvo, "PUMP"), 0); // still used by the second
    tgrep_delete_tvr(nullptr, second);
    EXPECT_LT(var_index(tvo, "PUMP"), 0);
    EXPECT_GE(var_index(tvo, "KEEP"), 0);
    // KEEP still has an entry, so the TVO itself must stay.
    EXPECT_EQ(tvo_find_attached(box), tvo);
    // Of three TVRs two were deleted, which leaves the one for {KEEP}.
    EXPECT_EQ(paint->attached_count, 1);
}

TEST_F(TgrepTemplate, PurgeDropsATvoWithoutEntries) {
    // Even without variables the helper attaches a TVO, so the count of 0 below means that the
    // purge removed it.
    ObjRecord* empty = box_with_vars({});
    ObjRecord* kept = box_with_vars({{"A", "1"}});
    testhost_reset();
    tgrep_purge_template_vars(nullptr, empty);
    EXPECT_EQ(tvo_find_attached(empty), nullptr);
    EXPECT_EQ(empty->attached_count, 0);
    EXPECT_FALSE(empty->flags & 0x100);
    EXPECT_FALSE(empty->flags & 0x10); // no TVR under it
    EXPECT_GE(testhost_count("host_template_menu_state"), 1);
    tgrep_purge_template_vars(nullptr, kept);
    EXPECT_NE(tvo_find_attached(kept), nullptr);
}

// A scripted object's field is addressed by the tag index XREFSUBRID.
TEST_F(TgrepTemplate, AScriptedObjectsTagIsFoundByItsIndex) {
    ObjRecord* box = object(GT_BOX, "#2");
    ObjRecord* tso = anim_test_object(GT_TSO, "#2");
    ASSERT_NE(tso, nullptr);
    tso->proc = stub_tso_proc;
    anim_test_attach(box, tso);
    // PUMP10 in row 1 begins with the wanted PUMP1 in row 2, so neither a prefix match nor a
    // search from the front would do.
    g_tso_tags = {{0, "LEVEL1"}, {1, "PUMP10"}, {2, "PUMP1"}};
    TgeRecord r{};
    std::snprintf(r.xref.name, sizeof r.xref.name, "PUMP1");
    std::snprintf(r.xref.recid, sizeof r.xref.recid, "#2");
    // The row is given as text: "2" leads to g_tso_tags[2].
    std::snprintf(r.xref.subrid, sizeof r.xref.subrid, "2");
    r.ct_id = 1147;
    r.field_id = 2299;
    TgeHeader h = rename_to("PUMP7");
    EXPECT_EQ(tgrep_update_in_list(nullptr, box, &r, &h, 0), 0);
    EXPECT_EQ(g_tso_tags[2], "PUMP7");
    EXPECT_EQ(g_tso_tags[1], "PUMP10");
    std::snprintf(r.xref.subrid, sizeof r.xref.subrid, "1"); // PUMP10: not the reference
    // Row 1 holds a longer name than the record, so the update refuses it and leaves the text
    // alone.
    EXPECT_EQ(tgrep_update_in_list(nullptr, box, &r, &h, 0), -1);
    EXPECT_EQ(g_tso_tags[1], "PUMP10");
}

// The script field's TVR goes, and the variable's value takes the place of
// its template text in the script source.
TEST_F(TgrepTemplate, TheScriptFieldsTvrLeavesItsValueInTheSource) {
    ObjRecord* box = box_with_vars({{"PUMP", "PUMP1"}});
    ObjRecord* tso = anim_test_object(GT_TSO, "#2");
    ASSERT_NE(tso, nullptr);
    tso->proc = stub_tso_proc;
    anim_test_attach(box, tso);
    g_tso_tags = {{0, "PUMP1"}};
    ObjRecord* tvr = anim_test_object(GT_TVR, "#tvr");
    anim_test_attach(tso, tvr);
    // The TVR is tied to 2298 while the record below names field 2299; the update has to find it
    // all the same.
    anim_test_set(tvr, 1990, "2298");
    anim_test_set(tvr, 1993, "{PUMP}");
    TgeRecord r{};
    std::snprintf(r.xref.name, sizeof r.xref.name, "PUMP1");
    std::snprintf(r.xref.recid, sizeof r.xref.recid, "#2");
    std::snprintf(r.xref.subrid, sizeof r.xref.subrid, "0");
    r.ct_id = 1147;
    r.field_id = 2299;
    TgeHeader h = rename_to("PUMP7");
    // The result -2 reports the removed TVR; the rename itself is done, as the tag in row 0 shows.
    EXPECT_EQ(tgrep_update_in_list(nullptr, box, &r, &h, 0), -2);
    ASSERT_EQ(g_replaced.size(), 1u);
    EXPECT_EQ(g_replaced[0].tso, tso);
    EXPECT_EQ(g_replaced[0].from, "{PUMP}");
    // The source receives the variable's value PUMP1, not the new tag name PUMP7.
    EXPECT_EQ(g_replaced[0].to, "PUMP1");
    EXPECT_EQ(tgrep_find_tvr(tso, 2298), nullptr);
    EXPECT_EQ(g_tso_tags[0], "PUMP7");
    // Without the script layer nothing is replaced.
    gup_reset();
    ObjRecord* again = anim_test_object(GT_TVR, "#tvr");
    anim_test_attach(tso, again);
    anim_test_set(again, 1990, "2298");
    anim_test_set(again, 1993, "{PUMP}");
    // The first update left PUMP7 in row 0, so the record must name that to be accepted as the
    // reference.
    std::snprintf(r.xref.name, sizeof r.xref.name, "PUMP7");
    EXPECT_EQ(tgrep_update_in_list(nullptr, box, &r, &h, 0), -2);
    // The count is still the one from the first update, while the result stays -2 as before.
    EXPECT_EQ(g_replaced.size(), 1u);
}

} // namespace
