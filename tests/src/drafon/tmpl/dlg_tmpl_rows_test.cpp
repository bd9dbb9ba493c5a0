// Tests of a template's configuration rows against the real configuration
// tables of the alarm and logging test tasks: the labels of the placeholder
// rows, the refusal of an empty related key, and a Bar made on a template
// part whose tag the tag-definition server defines with a configuration
// row, written for the value the template gets.
#include "tests/src/drafon/tmpl/tmpl_cmd_fixture.h"

#include "src/drafon/shell/ed_sel.h"

namespace {

// ---- Labels of the placeholder rows ---------------------------------------------------

class DlgTmplRefLabel : public TmplCmdFixture {
protected:
    // The heading of a field of AL_DEF as the configuration task gives it.
    static std::string heading(const char* column) {
        TableDesc* t = sp_ct_by_name("AL_DEF");
        for (FieldDesc* f = t ? t->fields : nullptr; f; f = f->next)
            if (f->name && strcasecmp(f->name, column) == 0)
                return f->heading ? f->heading : "";
        return "<no field>";
    }
};

TEST_F(DlgTmplRefLabel, EachPlaceholderOfAKnownColumnGetsALabelledRow) {
    const std::string limit = heading("LIMIT");
    ASSERT_NE(limit, "<no field>");
    const std::string tag48(48, 'T');
    struct Case {
        const char* what;
        std::string tag;    // the reference's resolved text (1994)
        const char* column; // the item's column
        const char* value;  // the item's value
        std::string label;  // "" : no row
    } cases[] = {
        {"question mark", "T1_LVL", "LIMIT", "?", "T1_LVL: " + limit + " "},
        {"unknown name", "T1_LVL", "limit", "{y}", "T1_LVL: " + limit + " {y}"},
        {"open brace", "T1_LVL", "LIMIT", "{y", "T1_LVL: " + limit + " {y"},
        {"bar in the tag", "T1|LVL", "LIMIT", "?", "T1 LVL: " + limit + " "},
        {"long tag cut", tag48, "LIMIT", "?", (tag48 + ": " + limit + " ").substr(0, 63)},
        {"tag unresolved", "{TANK}_LVL", "LIMIT", "?", ""},
        {"no such column", "T1_LVL", "NOSUCH", "?", ""},
        {"a variable", "T1_LVL", "LIMIT", "{TANK}", ""},
        {"no placeholder", "T1_LVL", "LIMIT", "50", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Template t = make_template("{TANK}_LVL");
        ObjRecord* tvo = variables(t.composite, {{"TANK", "T1"}});
        set(t.tvr, 1994, c.tag.c_str());
        ObjRecord* o = ctobj(t.tvr, "AL_DEF", {{c.column, c.value}});
        const int n = dlg_fill_placeholder_rows(tvo);
        int count = 0;
        DlgPlaceholderRow* r = dlg_placeholder_rows(&count);
        EXPECT_EQ(n, count);
        if (c.label.empty()) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_EQ(n, 1);
        EXPECT_EQ(std::string(r[0].row.label), c.label);
        EXPECT_EQ(r[0].ctobj, o);
        EXPECT_STREQ(r[0].column, c.column);
        EXPECT_STREQ(r[0].row.value, "") << "a row starts empty";
        std::snprintf(r[0].row.value, sizeof r[0].row.value, "%s", "typed");
        EXPECT_STREQ(dlg_placeholder_value(o->id, "Limit"), "typed") << "column in any case";
        EXPECT_EQ(dlg_placeholder_value("#nosuch", c.column), nullptr);
    }
}

// Rows come in walk order, one per placeholder, and a new fill replaces the
// rows of the last one.
TEST_F(DlgTmplRefLabel, RowsFollowTheWalkAndReplaceTheLastFill) {
    Template t = make_template("{TANK}_LVL");
    ObjRecord* tvo = variables(t.composite, {{"TANK", "T1"}});
    set(t.tvr, 1994, "T1_LVL");
    ctobj(t.tvr, "AL_DEF", {{"LIMIT", "?"}, {"HIVAL", "{u}"}, {"TAGNAME", "{TANK}_LVL"}});
    ASSERT_EQ(dlg_count_placeholders(tvo), 2);
    ASSERT_EQ(dlg_fill_placeholder_rows(tvo), 2);
    int n = 0;
    DlgPlaceholderRow* r = dlg_placeholder_rows(&n);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(r[0].column, "LIMIT");
    EXPECT_STREQ(r[1].column, "HIVAL");
    EXPECT_NE(std::string(r[1].row.label).find("{u}"), std::string::npos) << r[1].row.label;
    set(t.tvr, 1994, "{TANK}_LVL");
    EXPECT_EQ(dlg_fill_placeholder_rows(tvo), 0);
    EXPECT_EQ(dlg_placeholder_rows(&n), nullptr);
    EXPECT_EQ(n, 0);
}

// ---- An empty related key --------------------------------------------------------------

class DlgTmplRefEmptyKey : public TmplCmdFixture {};

// The key UNIT of AL_DEF is related from the table CT AL_UNIT: a record
// whose UNIT resolves to nothing names no table row and is refused with
// SPE_INVTBLNAM (the CT's title as caption); nothing of it is written.
TEST_F(DlgTmplRefEmptyKey, AnEmptyRelatedKeyIsRefusedAndItsRowNotWritten) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    struct Case {
        const char* what;
        const char* unit; // the item's value
        const char* row;  // typed in its placeholder row, or null
    } cases[] = {
        {"empty", "", nullptr},
        {"variable without value", "{U}", nullptr},
        {"placeholder left empty", "?", ""},
        {"unknown name left empty", "{W}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Template t = make_template("{TANK}_LVL");
        set(t.tvr, 1994, "T1_LVL");
        ObjRecord* tvo = variables(t.composite, {{"TANK", "T1"}, {"U", ""}}, "Tank");
        ctobj(t.tvr, "AL_DEF", {{"TAGNAME", "{TANK}_LVL"}, {"LIMIT", "50"}, {"UNIT", c.unit}});
        if (c.row)
            type_row(tvo, "UNIT", c.row);
        hook.clear();
        EXPECT_EQ(dlg_write_template_records(tvo), 0);
        const std::vector<std::string> boxes_now = shown();
        ASSERT_EQ(boxes_now.size(), 1u) << ::testing::PrintToString(boxes_now);
        EXPECT_NE(boxes_now[0].find(message("SPE_INVTBLNAM")), std::string::npos) << boxes_now[0];
        EXPECT_NE(boxes_now[0].find("Alarm definitions"), std::string::npos) << boxes_now[0];
        EXPECT_EQ(sp_element_first(sp_find_ct_in_all("AL_DEF"), 0), nullptr) << "records freed";
        close_cts();
        EXPECT_TRUE(rows("aldef.cdb").empty());
    }
    // The same record with a unit is written.
    Template t = make_template("{TANK}_LVL");
    set(t.tvr, 1994, "T1_LVL");
    ObjRecord* tvo = variables(t.composite, {{"TANK", "T1"}, {"U", "M"}}, "Tank");
    ctobj(t.tvr, "AL_DEF", {{"TAGNAME", "{TANK}_LVL"}, {"LIMIT", "50"}, {"UNIT", "{U}"}});
    hook.clear();
    EXPECT_EQ(dlg_write_template_records(tvo), 0);
    EXPECT_TRUE(shown().empty()) << shown()[0];
    close_cts();
    const auto live = rows("aldef.cdb");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(has(live[0], "M")) << live[0];
}

// ---- A Bar on a template part, from the dialog to the rows ------------------------------

class DlgTmplRefBar : public TmplCmdFixture {
protected:
    // A composite of two boxes; the first one is returned, selected as a
    // member (the composite's member context).
    ObjRecord* template_part(ObjRecord** comp) {
        std::vector<ObjRecord*> members;
        for (int x : {10, 100}) {
            ObjRecord* o = gobj_create(drawing, "BOX");
            PointBuf pb{};
            EXPECT_EQ(gobj_points_reserve(&pb, 2), 0);
            pb.points[0] = {x, 10};
            pb.points[1] = {x + 50, 60};
            pb.count = 2;
            gobj_send(drawing, o, GOM_SET_POINTS, &pb);
            gobj_mem_free(pb.points);
            ed_name_new_object(ctx, o, 1);
            gobj_send(drawing, o, GOM_BOUNDS, &o->rect);
            members.push_back(o);
        }
        *comp = composite(members);
        return members[0];
    }
    void select_member(ObjRecord* m) {
        ctx->member_context = gobj_group_first(m->parent, nullptr);
        select({m});
    }
};

TEST_F(DlgTmplRefBar, ABarWithATemplateTagWritesItsRowForTheValueGiven) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    ObjRecord* comp = nullptr;
    ObjRecord* part = template_part(&comp);
    select_member(part);
    // The server defines the template tag with one logging row.
    server_script(QJsonArray{
        req(15, strings({"SHARED", "ANALOG", "Level of the tank", "0", "", "0", "", "",
                         "{TANK}_LVL"})),
        req(16, strings({"{TANK}_LVL", "30", QJsonValue(), "GRP1"}), "DLG_LOGDEF"),
    });
    hook.next = [&](DlgRecord* d) { type(d, DLG_ANIM_MAIN_TAG, "{TANK}_LVL"); };
    hook.script_dialog(DLG_ANIM_BAR, {click_act(DLG_ANIM_OK)});
    hook.script_dialog(DLG_TMPL_DEFINE,
                       {text_act(DLG_TMPL_PROMPT, "Tank of the level"), click_act(DLG_ID_OK)});
    const std::string comp_id = comp->id, part_id = part->id;
    trigger(4201);
    EXPECT_EQ(runs(DLG_TMPL_DEFINE), 1) << ::testing::PrintToString(hook.questions());
    // The command's undo copy stands in the drawing now.
    comp = top(comp_id.c_str());
    ASSERT_NE(comp, nullptr);
    part = gobj_find_by_id(gobj_group_first(comp, nullptr), part_id.c_str(), 1);
    ASSERT_NE(part, nullptr);

    // The Bar, its reference and the list on the composite.
    ObjRecord* bar = dlg_find_animation(part, GT_BAR);
    ASSERT_NE(bar, nullptr) << ::testing::PrintToString(hook.questions());
    EXPECT_EQ(attr(bar, DLG_ANIM_MAIN_TAG), "{TANK}_LVL");
    ObjRecord* tvr = tgrep_find_tvr(bar, DLG_ANIM_MAIN_TAG);
    ASSERT_NE(tvr, nullptr);
    TableDesc* table = ct(DLG_ANIM_BAR);
    FieldDesc* f = anim_find_field(table, DLG_ANIM_MAIN_TAG);
    ASSERT_NE(f, nullptr);
    char both[32];
    std::snprintf(both, sizeof both, "%d %d", table->id, (int)GT_BAR);
    EXPECT_EQ(attr(tvr, 1990), std::to_string(DLG_ANIM_MAIN_TAG));
    EXPECT_EQ(attr(tvr, 1991), std::to_string(f->type));
    EXPECT_EQ(attr(tvr, 1992), both);
    EXPECT_EQ(attr(tvr, 1993), "{TANK}_LVL");
    EXPECT_EQ(attr(tvr, 1994), "{TANK}_LVL");
    EXPECT_EQ(attr(tvr, 1996), "ANALOG") << "the tag definition reached the reference";
    EXPECT_EQ(attr(tvr, 1997), "Level of the tank");
    ObjRecord* tvo = tvo_find_attached(comp);
    ASSERT_NE(tvo, nullptr);
    TvoEntry* tank = entry(tvo, "TANK");
    ASSERT_NE(tank, nullptr);
    EXPECT_STREQ(tank->value, "Tank of the level");
    EXPECT_STREQ(tank->text, "");
    EXPECT_TRUE(part->flags & GOBJ_F_TEMPLATE);
    EXPECT_TRUE(comp->flags & GOBJ_F_TEMPLATE);
    EXPECT_TRUE(item_enabled(DLG_TMPL_MENU));
    EXPECT_TRUE(item_checked(DLG_TMPL_MENU));
    EXPECT_NE(trace_file("args.txt").find("DefineTemplateTag"), std::string::npos);
    // The server's row is kept with the reference, not yet in the table.
    const std::vector<ObjRecord*> kept = ctobjs(tvr);
    ASSERT_EQ(kept.size(), 1u) << "the row of the template tag sits under its reference; "
                               << ctobjs(bar).size() << " under the bar; "
                               << trace_file("transcript.json");
    EXPECT_EQ(item(kept[0], "TAGNAME"), "{TANK}_LVL");
    EXPECT_EQ(item(kept[0], "RATE"), "30");
    close_cts();
    EXPECT_TRUE(rows("logdef.cdb").empty());

    // TANK = T1: a new scan resolves the reference, checked as the tag T1_LVL.
    char name[64] = "TANK";
    GobjAttrReq find = {2006, 0, name};
    gobj_send(drawing, tvo, GOM_GET_ATTR, &find);
    ASSERT_GE(find.row, 0);
    GobjAttrReq value = {2004, find.row, const_cast<char*>("T1")};
    gobj_send(drawing, tvo, GOM_SET_ATTR, &value);
    EXPECT_STREQ(tank->text, "T1");
    char out[49] = "";
    hook.clear();
    EXPECT_EQ(host_template_scan(ctx, tvr, "{TANK}_LVL", out), 0) << shown()[0];
    EXPECT_STREQ(out, "T1_LVL");
    set(tvr, 1994, out);

    // Confirmed: the row lands in LOG_DEF for T1_LVL.
    hook.clear();
    EXPECT_EQ(dlg_write_template_records(tvo), 0);
    EXPECT_TRUE(shown().empty()) << shown()[0];
    close_cts();
    const auto live = rows("logdef.cdb");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(has(live[0], "T1_LVL")) << live[0];
    EXPECT_TRUE(has(live[0], "30")) << live[0];
    EXPECT_TRUE(has(live[0], "GRP1")) << live[0];

    // TANK = T9: the tag the database lacks is added from the definition
    // the server gave the reference, and its row is written too.
    value = {2004, find.row, const_cast<char*>("T9")};
    gobj_send(drawing, tvo, GOM_SET_ATTR, &value);
    hook.clear();
    EXPECT_EQ(host_template_scan(ctx, tvr, "{TANK}_LVL", out), 0) << shown()[0];
    EXPECT_STREQ(out, "T9_LVL");
    TagRecord t9 = {};
    ASSERT_EQ(tagdb_read_tag(nullptr, "T9_LVL", &t9), 0) << "added without a session";
    EXPECT_STREQ(t9.type, "ANALOG");
    EXPECT_STREQ(t9.descr, "Level of the tank");
    set(tvr, 1994, out);
    EXPECT_EQ(dlg_write_template_records(tvo), 0);
    EXPECT_TRUE(shown().empty()) << shown()[0];
    close_cts();
    const auto two = rows("logdef.cdb");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(has(two[0], "T1_LVL") || has(two[1], "T1_LVL"));
    EXPECT_TRUE(has(two[0], "T9_LVL") || has(two[1], "T9_LVL"));
}

} // namespace

namespace {

// A template reference that cannot be made refuses the field: the Bar
// dialog stays open, and its Cancel leaves the template part as it was
// (no Bar, no reference, no list, no template mark, Template grayed).
TEST_F(DlgTmplRefBar, ARefusedReferenceLeavesThePartAsItWas) {
    struct Case {
        const char* what;
        bool define_ok;    // the Define Template Variable dialog's answer
        int hresult;       // the server's answer to the definition
        bool session;      // a tag-definition session ran
    } cases[] = {
        {"tag definition failed", true, -2147467259, true},
        {"variable not defined", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hook.clear();
        std::filesystem::remove(trace.file("args.txt"));
        server_script(QJsonArray{}, c.hresult);
        ObjRecord* comp = nullptr;
        ObjRecord* part = template_part(&comp);
        const std::string comp_id = comp->id, part_id = part->id;
        select_member(part);
        hook.next = [&](DlgRecord* d) { type(d, DLG_ANIM_MAIN_TAG, "{TANK}_LVL"); };
        hook.script_dialog(DLG_ANIM_BAR, {click_act(DLG_ANIM_OK), click_act(DLG_ANIM_CANCEL)});
        if (c.define_ok)
            hook.script_dialog(DLG_TMPL_DEFINE, {click_act(DLG_ID_OK)});
        else
            hook.script_dialog(DLG_TMPL_DEFINE, {click_act(DLG_ID_CANCEL)});
        trigger(4201);
        const std::vector<std::string> q = hook.questions();
        ASSERT_FALSE(q.empty());
        EXPECT_EQ(q.back(), "dialog 1114 -> 1201") << "OK was refused, Cancel ended the dialog";
        EXPECT_EQ(runs(DLG_TMPL_DEFINE), 1) << ::testing::PrintToString(hook.questions());
        EXPECT_EQ(std::filesystem::exists(trace.file("args.txt")), c.session)
            << ::testing::PrintToString(hook.questions());
        comp = top(comp_id.c_str());
        ASSERT_NE(comp, nullptr);
        part = gobj_find_by_id(gobj_group_first(comp, nullptr), part_id.c_str(), 1);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(dlg_find_animation(part, GT_BAR), nullptr);
        EXPECT_EQ(tgrep_has_tvr(comp), 0);
        EXPECT_EQ(tvo_find_attached(comp), nullptr);
        EXPECT_FALSE(comp->flags & GOBJ_F_TEMPLATE);
        EXPECT_FALSE(part->flags & GOBJ_F_TEMPLATE);
        EXPECT_FALSE(item_enabled(DLG_TMPL_MENU));
        select({});
    }
}

} // namespace
