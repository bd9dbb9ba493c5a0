// Tag replacement inside drawings: work files applied through open,
// update and close, the "still holds" check, TVR-bound fields, refusals.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_db.h"
#include "anim/spctr.h"
#include "anim/tgrep.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "graphics/attr.h"
#include "graphics/drwname.h"
#include "platform/os/osl.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/fault.h"

namespace {

enum { F_VALTAG = 1352 };

// Refuses every attribute store: the object a store fails on.
int refusing_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_SET_ATTR)
        return 0;
    return o->cls->proc(d, o, msg, arg);
}

class TgrepTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        if (HasFatalFailure())
            return;
        int r = anim_open_databases();
        ASSERT_TRUE(r == 0 || r == -3) << r;
        DrawingRecord* d = build();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(anim_fixture_save(d, app_.path(), "shared", "tanks.g"), "");
        drw_free(d);
        path_ = app_.file("shared/drw/tanks.g");
    }

    ObjRecord* with_paint(DrawingRecord* d, const char* id, const char* tag) {
        ObjRecord* box = anim_fixture_make(d, GT_BOX, id);
        ObjRecord* paint = anim_fixture_make(d, GT_PAINT, id);
        box->flags |= GOBJ_F_SOLID_FILL;
        anim_test_attach(box, paint);
        anim_test_set(paint, F_VALTAG, tag);
        gobj_append(&d->objects, box);
        return box;
    }

    // ROOT #1 with function key #30 (PUMP1); #2 PUMP1; #3 PUMP10; #4 a
    // CHART #5 with PEN #6 (PUMP1); #7 TANK1.HI; #8 TANK[2].
    DrawingRecord* build() {
        DrawingRecord* d = drw_new(nullptr);
        ObjRecord* root = anim_fixture_make(d, GT_ROOT, "#1");
        gobj_append(&d->objects, root);
        ObjRecord* key = anim_fixture_make(d, GT_SINPUT, "#30");
        anim_test_attach(root, key);
        anim_test_set(key, F_VALTAG, "PUMP1");
        with_paint(d, "#2", "PUMP1");
        with_paint(d, "#3", "PUMP10");
        ObjRecord* box = anim_fixture_make(d, GT_BOX, "#4");
        gobj_append(&d->objects, box);
        anim_fixture_add_chart(d, box, 5); // PENs #6 to #8
        anim_test_set(box->first_attached->first_attached, F_VALTAG, "PUMP1");
        with_paint(d, "#9", "TANK1.HI");
        with_paint(d, "#10", "TANK[2]");
        d->object_count = 6;
        return d;
    }

    static TgeRecord rec(int ct, const char* recid, const char* name, const char* dimen = "",
                         const char* subrid = "", int member = 0) {
        TgeRecord r;
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.xref.name, sizeof r.xref.name, "%s", name);
        std::snprintf(r.xref.dimen, sizeof r.xref.dimen, "%s", dimen);
        std::snprintf(r.xref.domain, sizeof r.xref.domain, "SHARED");
        std::snprintf(r.xref.task, sizeof r.xref.task, "GRAPH");
        std::snprintf(r.xref.ctname, sizeof r.xref.ctname, "CT%d", ct);
        std::snprintf(r.xref.tblnam, sizeof r.xref.tblnam, "TANKS");
        std::snprintf(r.xref.recid, sizeof r.xref.recid, "%s", recid);
        std::snprintf(r.xref.column, sizeof r.xref.column, "VALTAG");
        std::snprintf(r.xref.subrid, sizeof r.xref.subrid, "%s", subrid);
        r.ct_id = ct;
        r.field_id = F_VALTAG;
        r.member = (uint16_t)member;
        return r;
    }

    // Writes a work file of the records (C7's writer), reads it back and
    // applies it: open, update each record, close with save when all
    // succeeded and the run is not a check.  The update results.
    std::vector<int> apply(const std::vector<TgeRecord>& records, uint32_t mask,
                           const char* old_name, const char* new_name, int flags = 0) {
        TagRecord oldt{}, newt{};
        std::snprintf(oldt.name, sizeof oldt.name, "%s", old_name);
        std::snprintf(newt.name, sizeof newt.name, "%s", new_name);
        TagEditFile* f = tge_new_work_file(&newt, &oldt);
        EXPECT_NE(f, nullptr);
        f->header.mask = (uint16_t)mask;
        const std::string work = app_.file("graph.tge");
        EXPECT_EQ(tge_create_work_file(f, work.c_str()), 0);
        for (const TgeRecord& r : records) {
            unsigned char bytes[TGEF_RECORD_SIZE];
            tge_record_to_bytes(&r, bytes);
            EXPECT_EQ(tge_write_record(f, bytes), 0);
        }
        tge_free_work_file(f);

        std::vector<int> results;
        TagEditFile* in = tge_open_work_file(work.c_str());
        EXPECT_NE(in, nullptr);
        if (!in)
            return results;
        DrawingRecord* d = tgrep_open_drawing(app_.path().c_str(), "SHARED", "TANKS.G");
        EXPECT_NE(d, nullptr);
        if (d)
            anim_fixture_answer_attrs(d->objects);
        unsigned char bytes[TGEF_RECORD_SIZE];
        bool all = true;
        for (int r = tge_read_record(in, bytes); r == 0 && d; r = tge_read_record(in, bytes)) {
            TgeRecord record;
            tge_record_from_bytes(&record, bytes);
            if (hook_)
                hook_(d);
            results.push_back(tgrep_update_drawing(d, &record, &in->header, flags));
            all = all && results.back() == 0;
        }
        tge_free_work_file(in);
        if (d) {
            marks_.clear();
            for (ObjRecord* o = d->objects; o; o = o->next)
                marks_.push_back((o->flags & TGREP_MARK_CHANGED) != 0);
            EXPECT_EQ(tgrep_close_drawing(&d, all && !(flags & TGREP_CHECK)), 0);
            EXPECT_EQ(d, nullptr);
        }
        return results;
    }

    // Field texts of the saved drawing: "#2=PUMP1" ... (pens and keys too).
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        DrawingRecord* d = drw_new(nullptr);
        EXPECT_EQ(drw_load(d, "SHARED", path_.c_str(), -1), 0);
        anim_fixture_answer_attrs(d->objects);
        for (ObjRecord* o = d->objects; o; o = o->next)
            for (ObjRecord* a = o->first_attached; a; a = a->next) {
                if (gobj_type(a) == GT_CHART)
                    a = a->first_attached;
                out.push_back(std::string(a->id) + "=" + anim_test_get(a, F_VALTAG));
                if (a->parent && gobj_type(a->parent) == GT_CHART)
                    a = a->parent;
            }
        drw_free(d);
        return out;
    }

    std::string path_;
    std::vector<bool> marks_;
    std::function<void(DrawingRecord*)> hook_;
};

const std::vector<std::string> kBefore = {"#30=PUMP1", "#2=PUMP1",    "#3=PUMP10",
                                          "#6=PUMP1",  "#9=TANK1.HI", "#10=TANK[2]"};

TEST_F(TgrepTest, RenameRewritesEveryHeldReferenceAndTheChartRows) {
    ASSERT_EQ(texts(), kBefore);
    std::vector<int> r = apply({rec(1113, "#2", "PUMP1"), rec(1121, "#1", "PUMP1", "", "#30"),
                                rec(1120, "#4", "PUMP1", "", "#6")},
                               TAG_CHG_NAME, "PUMP1", "PUMP7");
    EXPECT_EQ(r, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"#30=PUMP7", "#2=PUMP7", "#3=PUMP10", "#6=PUMP7",
                                                 "#9=TANK1.HI", "#10=TANK[2]"}));
    EXPECT_TRUE(marks_.at(0)); // the ROOT
    EXPECT_TRUE(marks_.at(1));
    EXPECT_FALSE(marks_.at(2));
    // The save rewrote the drawing's chart rows.
    TableDesc* chart = anim_find_ct(anim_task, "chart");
    int rows = 0;
    for (int s = cdb_first(chart); s == 0; s = cdb_next(chart))
        ++rows;
    cdb_clear_key_stops(chart);
    EXPECT_EQ(rows, 1);
}

TEST_F(TgrepTest, MemberReferencesAndSubscriptsKeepTheirParts) {
    std::vector<int> r = apply({rec(1113, "#9", "TANK1", "", "", 1)}, TAG_CHG_NAME, "TANK1",
                               "VESSEL1");
    EXPECT_EQ(r, std::vector<int>{0});
    r = apply({rec(1113, "#10", "TANK", "[2]")}, TAG_CHG_NAME, "TANK", "TANKX");
    EXPECT_EQ(r, std::vector<int>{0});
    EXPECT_EQ(texts().at(4), "#9=VESSEL1.HI");
    EXPECT_EQ(texts().at(5), "#10=TANKX[2]");
}

// A limit row's tag lies in its slot of the row list: the old field text
// was read and stored by the field id alone, so the row was never found
// holding the tag and could not be renamed.
TEST_F(TgrepTest, ALimitRowNamingTheTagIsRenamed) {
    auto limit_of = [](ObjRecord* paint) {
        char text[64] = {};
        GobjAttrReq q = {1897, 0, text};
        gobj_get_indexed_attr(paint, &q);
        return std::string(text);
    };
    hook_ = [](DrawingRecord* d) {
        ObjRecord* paint = d->objects->next->next->first_attached; // #3's
        char text[64] = "PUMP1";
        GobjAttrReq q = {1897, 0, text};
        gobj_set_indexed_attr(paint, &q);
    };
    TgeRecord r = rec(1113, "#3", "PUMP1");
    r.field_id = 1897;
    std::snprintf(r.xref.column, sizeof r.xref.column, "LIM1VAL");
    EXPECT_EQ(apply({r}, TAG_CHG_NAME, "PUMP1", "PUMP7"), std::vector<int>{0});
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(drw_load(d, "SHARED", path_.c_str(), -1), 0);
    EXPECT_EQ(limit_of(d->objects->next->next->first_attached), "PUMP7");
    EXPECT_EQ(texts().at(2), "#3=PUMP10"); // the value tag is another field
    drw_free(d);
}

// The check compared only as many characters as the record's name has, so
// PUMP10 was taken for PUMP1 and renamed with it.
TEST_F(TgrepTest, ALongerNameWithTheSamePrefixIsNotTheReference) {
    testhost_reset();
    std::vector<int> r = apply({rec(1113, "#3", "PUMP1")}, TAG_CHG_NAME, "PUMP1", "PUMP7");
    EXPECT_EQ(r, std::vector<int>{-1});
    EXPECT_EQ(texts(), kBefore);
    auto logs = testhost_calls_of("host_tagedit_log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].args.at(0).find("PUMP1"), std::string::npos);
    // Other subscripts are another reference too.
    EXPECT_EQ(apply({rec(1113, "#10", "TANK", "[3]")}, TAG_CHG_NAME, "TANK", "T"),
              std::vector<int>{-1});
}

TEST_F(TgrepTest, RetypeAndRedimensionOnlyCheck) {
    for (uint32_t mask : {(uint32_t)TAG_CHG_TYPE, (uint32_t)TAG_CHG_DIMEN}) {
        std::vector<int> r =
            apply({rec(1113, "#2", "PUMP1"), rec(1113, "#10", "TANK", "[2]")}, mask, "PUMP1", "X");
        EXPECT_EQ(r, (std::vector<int>{0, 0})) << mask;
        EXPECT_EQ(texts(), kBefore) << mask;
        EXPECT_FALSE(marks_.at(0)) << mask;
    }
}

TEST_F(TgrepTest, ACheckRunChangesNeitherTheFileNorTheMarks) {
    const std::string before = test_read_file(path_);
    std::vector<int> r = apply({rec(1113, "#2", "PUMP1"), rec(1120, "#4", "PUMP1", "", "#6")},
                               TAG_CHG_NAME, "PUMP1", "PUMP7", TGREP_CHECK);
    EXPECT_EQ(r, (std::vector<int>{0, 0}));
    EXPECT_EQ(test_read_file(path_), before);
    for (bool m : marks_)
        EXPECT_FALSE(m);
}

TEST_F(TgrepTest, RecordsThatFindNothingAreNamed) {
    struct Case {
        TgeRecord r;
        const char* key;
    } cases[] = {
        {rec(1113, "#77", "PUMP1"), "e_nogrobj"},
        {rec(4242, "#2", "PUMP1"), "e_unkanim"},
        {rec(1114, "#2", "PUMP1"), "e_noanim"},
        {rec(1120, "#4", "PUMP1", "", "#99"), "e_noanim"},
    };
    for (const Case& c : cases) {
        testhost_reset();
        EXPECT_EQ(apply({c.r}, TAG_CHG_NAME, "PUMP1", "PUMP7"), std::vector<int>{-1}) << c.key;
        EXPECT_EQ(testhost_count("host_tagedit_log"), 1) << c.key;
        EXPECT_STRNE(tgrep_msg(c.key), c.key); // the catalogue has the key
    }
    EXPECT_EQ(texts(), kBefore);
}

// A field whose value came from a template variable gets the new name and
// loses its TVR; the notice does not fail the drawing.
TEST_F(TgrepTest, ATemplateBoundFieldGetsTheNameAndLosesItsTvr) {
    DrawingRecord* d = tgrep_open_drawing(app_.path().c_str(), "shared", "tanks.g");
    ASSERT_NE(d, nullptr);
    ObjRecord* box = d->objects->next;
    ObjRecord* paint = box->first_attached;
    anim_test_tvr(paint, F_VALTAG, "{PUMP}", "PUMP1");
    ASSERT_NE(tgrep_find_tvr(paint, F_VALTAG), nullptr);
    EXPECT_EQ(tgrep_has_tvr(box), -5);
    TgeRecord r = rec(1113, "#2", "PUMP1");
    TgeHeader h{};
    h.mask = TAG_CHG_NAME;
    std::snprintf(h.new_tag.name, sizeof h.new_tag.name, "PUMP7");
    testhost_reset();
    EXPECT_EQ(tgrep_update_in_list(d, d->objects, &r, &h, 0), -2);
    EXPECT_EQ(tgrep_find_tvr(paint, F_VALTAG), nullptr);
    EXPECT_EQ(tgrep_has_tvr(box), 0);
    EXPECT_EQ(anim_test_get(paint, F_VALTAG), "PUMP7");
    // Through the drawing call the notice is logged (unless flag 2) and
    // the run still succeeds.
    anim_test_tvr(paint, F_VALTAG, "{PUMP}", "PUMP7");
    r = rec(1113, "#2", "PUMP7");
    EXPECT_EQ(tgrep_update_drawing(d, &r, &h, 0), 0);
    EXPECT_EQ(testhost_count("host_tagedit_log"), 1);
    anim_test_tvr(paint, F_VALTAG, "{PUMP}", "PUMP7");
    EXPECT_EQ(tgrep_update_drawing(d, &r, &h, TGREP_NO_TVR_LOG), 0);
    EXPECT_EQ(testhost_count("host_tagedit_log"), 1);
    EXPECT_EQ(tgrep_close_drawing(&d, 0), 0);
}

// The TVRs used to be removed before the new text was stored: a refused
// store then left the field without them.
TEST_F(TgrepTest, ARefusedStoreKeepsTheTvrs) {
    DrawingRecord* d = tgrep_open_drawing(app_.path().c_str(), "shared", "tanks.g");
    ASSERT_NE(d, nullptr);
    ObjRecord* paint = d->objects->next->first_attached;
    anim_test_tvr(paint, F_VALTAG, "{PUMP}", "PUMP1");
    paint->proc = refusing_proc;
    TgeRecord r = rec(1113, "#2", "PUMP1");
    TgeHeader h{};
    h.mask = TAG_CHG_NAME;
    std::snprintf(h.new_tag.name, sizeof h.new_tag.name, "PUMP7");
    testhost_reset();
    EXPECT_EQ(tgrep_update_drawing(d, &r, &h, 0), -1);
    EXPECT_NE(tgrep_find_tvr(paint, F_VALTAG), nullptr);
    EXPECT_EQ(testhost_count("host_tagedit_log"), 1);
    EXPECT_FALSE(d->objects->flags & TGREP_MARK_CHANGED);
    paint->proc = paint->cls->proc;
    EXPECT_EQ(tgrep_close_drawing(&d, 0), 0);
}

// Domain and drawing name come from the work file: each must be one plain
// component, or nothing is read or written.
TEST_F(TgrepTest, NamesThatLeaveTheApplicationAreRefused) {
    const std::string too_long(600, 'n');
    struct Case {
        const char* domain;
        const char* name;
    } cases[] = {{"../x", "tanks.g"}, {"..", "tanks.g"}, {"shared", "../../tanks.g"},
                 {"shared", ""},      {"", "tanks.g"},   {"shared", too_long.c_str()}};
    const auto listing = test_list_dir(app_.path());
    for (const Case& c : cases) {
        testhost_reset();
        EXPECT_EQ(tgrep_open_drawing(app_.path().c_str(), c.domain, c.name), nullptr) << c.domain;
        ASSERT_EQ(testhost_count("host_tagedit_log"), 1) << c.domain;
        EXPECT_EQ(tgrep_last_message(), testhost_last("host_tagedit_log").args.at(0));
    }
    EXPECT_EQ(test_list_dir(app_.path()), listing);
    DrawingRecord* none = nullptr;
    EXPECT_EQ(tgrep_close_drawing(&none, 1), 0);
}

TEST_F(TgrepTest, SaveFailureIsLoggedAndReported) {
    DrawingRecord* d = tgrep_open_drawing(app_.path().c_str(), "shared", "tanks.g");
    ASSERT_NE(d, nullptr);
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_); // the save cannot replace a directory
    testhost_reset();
    EXPECT_EQ(tgrep_close_drawing(&d, 1), -1);
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(testhost_count("host_tagedit_log"), 1);
    EXPECT_NE(testhost_last("host_tagedit_log").args.at(0).find("tanks.g"), std::string::npos);
}

// Every failing file operation of a close with save is reported; the
// drawing file is then the old one or the new one, never a mixture, and
// the chart rows are complete.
TEST_F(TgrepTest, EveryFileFailureOfASaveIsReported) {
    const std::string old_drawing = test_read_file(path_);
    std::string new_drawing;
    TgeRecord r = rec(1113, "#2", "PUMP1");
    TgeHeader h{};
    h.mask = TAG_CHG_NAME;
    std::snprintf(h.new_tag.name, sizeof h.new_tag.name, "PUMP7");
    DrawingRecord* d = nullptr;
    auto fresh = [&] {
        ASSERT_TRUE(test_write_file(path_, old_drawing));
        d = tgrep_open_drawing(app_.path().c_str(), "shared", "tanks.g");
        ASSERT_NE(d, nullptr);
        anim_fixture_answer_attrs(d->objects);
        ASSERT_EQ(tgrep_update_drawing(d, &r, &h, 0), 0);
    };
    TableDesc* chart = anim_find_ct(anim_task, "chart");
    auto chart_rows = [&] {
        int n = 0;
        for (int s = cdb_first(chart); s == 0; s = cdb_next(chart))
            ++n;
        cdb_clear_key_stops(chart);
        return n;
    };
    fresh();
    ASSERT_EQ(tgrep_close_drawing(&d, 1), 0);
    new_drawing = test_read_file(path_);
    ASSERT_NE(new_drawing, old_drawing);
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { fresh(); testhost_reset(); },
        [&] { return tgrep_close_drawing(&d, 1) == 0; },
        [&](long n, bool ok) {
            EXPECT_EQ(d, nullptr) << n;
            const std::string now = test_read_file(path_);
            if (ok) {
                EXPECT_EQ(now, new_drawing);
            } else {
                EXPECT_TRUE(now == old_drawing || now == new_drawing) << "failure " << n;
                EXPECT_EQ(testhost_count("host_tagedit_log"), 1) << "failure " << n;
            }
            const int rows = chart_rows();
            EXPECT_TRUE(rows == 0 || rows == 1) << n;
        });
    EXPECT_GT(points, 0);
}

TEST_F(TgrepTest, TemplateTextSizesByOwnerAndField) {
    struct Case {
        int owner;
        int field;
        int size;
    } cases[] = {{GT_SYMBOL, 1928, 15}, {GT_SYMBOL, 1935, 15}, {GT_SYMBOL, 1936, 48},
                 {GT_PEN, 1510, 8},     {GT_PEN, 1512, 8},     {GT_PEN, 1511, 48},
                 {GT_ANTLEG, 1680, 8},  {GT_ANTLEG, 1682, 8},  {GT_PAINT, 1510, 48}};
    for (const Case& c : cases) {
        ObjRecord* owner = object(c.owner);
        ObjRecord* tvr = anim_test_tvr(owner, c.field, "{A}", "x");
        EXPECT_EQ(tgrep_tvr_text_size(tvr), c.size) << c.owner << " " << c.field;
    }
    ObjRecord* lone = object(GT_TVR);
    EXPECT_EQ(tgrep_tvr_text_size(lone), 48);
}

// What the cross-reference writer records for a drawing is what the tag
// replacement looks for: every row of a tag written by anim_xref_objects
// leads to the field that holds the tag, also where an animation's
// identifier differs from its object's (as in drawings made by hand or read
// from interchange files) and for a chart's pen.
TEST_F(TgrepTest, TheRowsTheWriterRecordsLeadTheReplacementToEveryField) {
    DrawingRecord* d = tgrep_open_drawing(app_.path().c_str(), "SHARED", "TANKS.G");
    ASSERT_NE(d, nullptr);
    anim_fixture_answer_attrs(d->objects);
    // #2's paint gets an identifier of its own.
    ObjRecord* box = gobj_find_by_id(d->objects, "#2", 1);
    ASSERT_NE(box, nullptr);
    std::snprintf(box->first_attached->id, sizeof box->first_attached->id, "#22");
    ASSERT_EQ(tgrep_close_drawing(&d, 1), 0);

    d = tgrep_open_drawing(app_.path().c_str(), "SHARED", "TANKS.G");
    ASSERT_NE(d, nullptr);
    anim_fixture_answer_attrs(d->objects);
    anim_xref_queueing = 0;
    anim_set_drawing_name("TANKS");
    ASSERT_EQ(anim_xref_objects(d->objects, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS), 0);
    tgrep_free_drawing(d);

    std::vector<TgeRecord> records;
    XrefRecord x;
    for (int r = tagdb_first_xref("PUMP1", nullptr, nullptr, &x); r == 0;
         r = tagdb_next_xref("PUMP1", nullptr, nullptr, &x)) {
        TgeRecord t;
        std::memset(&t, 0, sizeof t);
        t.xref = x;
        for (TableDesc* ct = anim_task->tables; ct; ct = ct->next)
            if (strcasecmp(ct->name, x.ctname) == 0)
                t.ct_id = ct->id;
        t.field_id = F_VALTAG;
        records.push_back(t);
    }
    ASSERT_EQ(records.size(), 3u); // the function key, #2's paint, the pen
    std::vector<int> r = apply(records, TAG_CHG_NAME, "PUMP1", "PUMP7");
    EXPECT_EQ(r, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"#30=PUMP7", "#22=PUMP7", "#3=PUMP10", "#6=PUMP7",
                                                 "#9=TANK1.HI", "#10=TANK[2]"}));
}

} // namespace
