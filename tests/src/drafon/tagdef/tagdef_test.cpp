// The tag-definition session: its requests served by the sink, and whole
// sessions through the stand-in server playing request scripts.
#include "tests/src/drafon/tagdef/tagdef_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "base/host.h"
#include "cfgdb/tge.h"
#include "platform/dbf/dbf.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/fault.h"
#include "tests/support/xbase_read.h"

namespace {

// The nine elements of request 15: domain, type, description, default,
// dimensions, message length, persistence, change bits, name.
QJsonArray tag_elements(const char* name, const char* dims = "", const char* msglen = "0") {
    return QJsonArray{"SHARED", "ANALOG", "New tank", "0", dims, msglen, "", "", name};
}

// A sink on a tag, started as the session starts it (exclusive lock and
// lists); ended with the test.
class TagDefRequests : public TagDefFixture {
protected:
    TagDefSink sink;
    TagRecord rec = {};
    bool started = false;

    void begin(const char* name, uint32_t flags) {
        if (flags & TAGDEF_NEW)
            rec = fresh(name);
        else
            rec = tag_of(name);
        ASSERT_EQ(elock_lock_shared(), ELOCK_OK);
        ASSERT_EQ(
            tagdef_sink_start(&sink, &rec, name, nullptr, nullptr, ed_context->current, flags), 0);
        started = true;
    }
    void TearDown() override {
        if (started) {
            sp_free_all_records();
            tagdef_sink_end(&sink);
            elock_unlock_shared();
        }
        TagDefFixture::TearDown();
    }
    QJsonValue ask(int code, const QJsonValue& v, const char* name = "") {
        return tagdef_request(&sink, code, v, name);
    }
};

} // namespace

// A new tag is offered every type of the type table (at most ten) and every
// domain, and the counts agree with the arrays, which the sink sizes itself.
TEST_F(TagDefRequests, NewTagOffersTypesAndDomains) {
    begin("NEWTAG", TAGDEF_NEW);
    TgeName* all = nullptr;
    ASSERT_EQ(tge_list_types(&all), 0);
    QJsonArray expected;
    for (TgeName* t = all; t && expected.size() < TAGDEF_TYPES_MAX; t = t->next)
        expected.append(t->name);
    tge_free_name_list(&all);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(array(ask(3, strings())), expected); // an empty array gets every name
    EXPECT_EQ(ask(4, i2()).toObject().value("v").toInt(), expected.size());
    const QJsonArray domains = array(ask(1, strings()));
    EXPECT_TRUE(domains.contains("SHARED"));
    EXPECT_EQ(ask(5, i2()).toObject().value("v").toInt(), domains.size());
    EXPECT_TRUE(sink.exclusive);
}

// Values of the wrong kind and codes outside 0-18 come back unchanged;
// texts of requests 13 and 14 are cut to 16 characters.
TEST_F(TagDefRequests, WrongKindsAndCodes) {
    begin("TANK", 0);
    struct Case {
        int code;
        QJsonValue value;
    } cases[] = {
        {4, text("x")},      {5, strings()}, {6, text("x")}, {7, strings()},    {9, i2()},
        {10, text("")},      {11, i2()},     {13, i2()},     {15, text("x")},   {16, i2()},
        {17, QJsonValue(3)}, {19, i2()},     {-1, i2()},     {1000, strings()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.code, c.value), c.value) << "code " << c.code;
    EXPECT_STREQ(rec.name, "TANK");
    ask(13, text("[1][2][3][4][5][6]"));
    EXPECT_STREQ(sink.element, "[1][2][3][4][5][");
    ask(14, text("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_STREQ(sink.record_key, "ABCDEFGHIJKLMNOP");
}

// Request 11 gives the attributes in the request's order.
TEST_F(TagDefRequests, ReadsTheTag) {
    begin("TANK", 0);
    const QJsonArray a = array(ask(11, strings()));
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a[0], "SHARED");
    EXPECT_EQ(a[1], "ANALOG");
    EXPECT_EQ(a[2], "Tank level");
}

// Request 15 on a new tag adds it and sets flag 0x100; the caller's record
// takes the new attributes.  An unchanged array changes nothing.
TEST_F(TagDefRequests, WritesANewTag) {
    begin("NEWTAG", TAGDEF_NEW);
    const QJsonValue v = strings(tag_elements("NEWTAG"));
    EXPECT_EQ(ask(15, v), v);
    EXPECT_TRUE(tag_exists("NEWTAG"));
    EXPECT_EQ(sink.flags, TAGDEF_ADDED);
    EXPECT_STREQ(rec.type, "ANALOG");
    EXPECT_STREQ(rec.descr, "New tank");
    EXPECT_STREQ(tag_of("NEWTAG").descr, "New tank");
    EXPECT_EQ(ask(15, v), v); // unchanged: nothing to do
}

// The two checks of request 15 answer their texts and leave the record;
// a change the tag edits refuse answers TAGCHGFAIL.
TEST_F(TagDefRequests, RefusedTagWrites) {
    begin("TANK", 0);
    ASSERT_TRUE(sink.request != nullptr);
    ASSERT_EQ(
        tagdb_add_tag(nullptr, "OTHER", "ANALOG", "", "0", "SHARED", "", "0", "", "", "", "SEED"),
        0);
    const TagRecord before = rec;
    struct Case {
        QJsonArray elements;
        const char* key;
    } cases[] = {
        {tag_elements("TANK", "x,y"), "SPE_INVTAG"},
        {tag_elements("TANK", "", "12ab"), "TLENINV"},
        {tag_elements("OTHER"), "TAGCHGFAIL"},
    };
    for (const Case& c : cases) {
        const std::string err = error_of(ask(15, strings(c.elements)));
        EXPECT_FALSE(err.empty()) << c.key;
        EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << c.key;
    }
    EXPECT_TRUE(tag_exists("TANK"));
}

// Request 15 on a new tag with each file operation failing in turn: either
// the tag is there with flag 0x100, or it is not and the answer is a text.
TEST_F(TagDefRequests, NewTagWriteFaults) {
    begin("FAULTTAG", TAGDEF_NEW);
    QJsonValue answer;
    long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            if (tag_exists("FAULTTAG"))
                tagdb_delete_tag(nullptr, "FAULTTAG");
            sink.flags = TAGDEF_NEW;
            rec = fresh("FAULTTAG");
        },
        [&] {
            answer = ask(15, strings(tag_elements("FAULTTAG")));
            return error_of(answer).empty();
        },
        [&](long n, bool ok) {
            EXPECT_EQ(tag_exists("FAULTTAG"), ok) << "failure " << n;
            EXPECT_EQ(sink.flags, ok ? TAGDEF_ADDED : TAGDEF_NEW) << "failure " << n;
        });
    EXPECT_GT(points, 0);
}

// Request 16 makes a record of the dialog's CT; afterwards requests 7, 8
// and 10 find it, and request 0 marks it deleted.
TEST_F(TagDefRequests, WritesAndReadsARecord) {
    begin("TANK", 0);
    EXPECT_EQ(ask(7, i2(), "DLG_LOGDEF").toObject().value("v").toInt(), 0);
    EXPECT_EQ(ask(8, i2(5), "DLG_LOGDEF").toObject().value("v").toInt(), 0);
    // Columns of LOG_DEF: TAGNAME, RATE, ROWID (left alone), LOGGRP (the key).
    const QJsonValue v = strings({"TANK", "25", QJsonValue(), "GRP1"});
    EXPECT_EQ(error_of(ask(16, v, "DLG_LOGDEF")), "");
    EXPECT_EQ(ask(8, i2(), "DLG_LOGDEF").toObject().value("v").toInt(), -1);
    EXPECT_EQ(ask(7, i2(), "DLG_LOGDEF").toObject().value("v").toInt(), 1);
    const QJsonArray all = array(ask(10, strings(), "DLG_LOGDEF"));
    ASSERT_GE(all.size(), 4);
    EXPECT_EQ(all[1].toArray(), QJsonArray{"25"});
    // Request 9 puts the key value last.
    const QJsonArray one = array(ask(9, strings(), "DLG_LOGDEF"));
    ASSERT_GE(one.size(), 4);
    EXPECT_EQ(one.last(), "GRP1");
    ask(0, QJsonValue(), "DLG_LOGDEF");
    EXPECT_EQ(ask(8, i2(), "DLG_LOGDEF").toObject().value("v").toInt(), 0);
}

// Request 17 with a refused second row answers its text and leaves the
// records as they were; with all rows good it replaces them.
TEST_F(TagDefRequests, WriteAllIsAllOrNothing) {
    begin("TANK", 0);
    // Columns of AL_COND: TAGNAME, COND, LIMIT, GROUP (the key).
    auto rows = [](QJsonArray limits, QJsonArray groups) {
        return strings({QJsonArray{"TANK", "TANK"}, QJsonArray{"HI", "LO"}, limits, groups});
    };
    EXPECT_EQ(error_of(ask(17, rows({"80", "20"}, {"G1", "G1"}), "DLG_ALCOND")), "");
    const QJsonArray before = array(ask(10, strings(), "DLG_ALCOND"));
    ASSERT_GE(before.size(), 4);
    EXPECT_EQ(before[2].toArray(), (QJsonArray{"80", "20"}));
    EXPECT_NE(error_of(ask(17, rows({"90", "10"}, {"G1", ""}), "DLG_ALCOND")), "");
    EXPECT_EQ(array(ask(10, strings(), "DLG_ALCOND")), before);
    EXPECT_EQ(error_of(ask(17, rows({"95", "5"}, {"G2", "G2"}), "DLG_ALCOND")), "");
    EXPECT_EQ(array(ask(10, strings(), "DLG_ALCOND"))[2].toArray(), (QJsonArray{"95", "5"}));
}

namespace {

// Appends type rows (SEGDOMAIN SHARED) to the application's type table.
void add_types(const std::string& app, const std::vector<std::string>& names) {
    DbfData* d = dbf_open((app + "/qvtype.cdb").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(dbf_index_open(d, (app + "/qvtype.mdx").c_str()), nullptr);
    int n = 100;
    for (const std::string& name : names) {
        ASSERT_EQ(dbf_append_start(d), 0);
        dbf_blank(d);
        const std::string nbr = std::to_string(n++);
        for (const auto& [field, text] :
             std::vector<std::pair<const char*, std::string>>{{"SEGDOMAIN", "SHARED"},
                                                              {"SEGTYPE", name},
                                                              {"SEGTYPENBR", nbr},
                                                              {"SEGSEGMENT", nbr},
                                                              {"SEGSIZE", "8"},
                                                              {"SEGELEMLEN", "0"},
                                                              {"SEGELEMCNT", "8"},
                                                              {"ROWID", "{TYPE-" + nbr + "}"}})
            ASSERT_EQ(dbf_field_assign(d, dbf_field_number(d, field), text.c_str()), 0) << field;
        ASSERT_EQ(dbf_append(d), 0) << name;
    }
    ASSERT_EQ(dbf_close(d), 0);
}

// Replaces the first occurrence of from in the file with to.
void edit_file(const std::string& path, const std::string& from, const std::string& to) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << path << ": " << from;
    text.replace(at, from.size(), to);
    std::ofstream(path) << text;
}

// An installation whose type table holds twelve types (eight added to the
// seed's four) and whose logging CT also declares the four dialogs that
// never count as rows of a tag (two of them written in other case).
class TagDefLists : public TagDefRequests {
protected:
    void before_start() override {
        add_types(inst.app, {"T05", "T06", "T07", "T08", "T09", "T10", "T11", "T12"});
        edit_file(inst.root + "/ac/sptest.def", "#define DLG_LOGRATE",
                  "#define ID_ALINFO 7103\n#define Id_AlGroup 7104\n#define ID_SCALE 7105\n"
                  "#define id_logovr 7106\n#define DLG_LOGRATE");
        edit_file(inst.root + "/ac/logtest.ac", "    dialog DLG_LOGRATE, \"Logging rate\"\n",
                  "    dialog DLG_LOGRATE, \"Logging rate\"\n    dialog ID_ALINFO, \"Info\"\n"
                  "    dialog Id_AlGroup, \"Group\"\n    dialog ID_SCALE, \"Scale\"\n"
                  "    dialog id_logovr, \"Override\"\n");
    }
    int count(int code, const char* dialog = "") {
        return ask(code, i2(), dialog).toObject().value("v").toInt();
    }
};

} // namespace

// With more types in the type table than ten, a new tag is offered the
// first ten in table order, and the count says ten.
TEST_F(TagDefLists, AtMostTenTypesForANewTag) {
    begin("NEWTAG", TAGDEF_NEW);
    TgeName* all = nullptr;
    ASSERT_EQ(tge_list_types(&all), 0);
    QJsonArray first;
    int n = 0;
    for (TgeName* t = all; t; t = t->next, ++n)
        if (first.size() < TAGDEF_TYPES_MAX)
            first.append(t->name);
    tge_free_name_list(&all);
    ASSERT_GT(n, TAGDEF_TYPES_MAX) << "the fixture's added types are missing";
    EXPECT_EQ(array(ask(3, strings())), first);
    EXPECT_EQ(count(4), TAGDEF_TYPES_MAX);
}

// Requests 2 and 6 pass over the four dialogs, whatever their case, though
// the tag has rows of each; the CT is listed once for each other dialog
// that declares it.
TEST_F(TagDefLists, FourDialogsNeverCountAsRowsOfTheTag) {
    begin("TANK", 0);
    EXPECT_EQ(array(ask(2, strings())), QJsonArray());
    EXPECT_EQ(count(6), 0);
    ASSERT_EQ(error_of(ask(16, strings({"TANK", "25", QJsonValue(), "GRP1"}), "DLG_LOGDEF")), "");
    for (const char* d : {"ID_ALINFO", "ID_ALGROUP", "ID_SCALE", "ID_LOGOVR", "DLG_LOGRATE"})
        EXPECT_EQ(ask(8, i2(), d).toObject().value("v").toInt(), -1) << d << " has the row";
    EXPECT_EQ(array(ask(2, strings())), (QJsonArray{"LOG_DEF", "LOG_DEF"}));
    EXPECT_EQ(count(6), 2);
}

// An existing tag is offered what its references allow: once a row of the
// SHARED domain refers to it, the domain below SHARED (USER) is no longer
// offered; a new tag is offered every domain.
TEST_F(TagDefLists, ReferencesNarrowAnExistingTagsLists) {
    begin("TANK", 0);
    EXPECT_TRUE(array(ask(1, strings())).contains("USER")) << "no reference yet";
    ASSERT_EQ(error_of(ask(16, strings({"TANK", "25", QJsonValue(), "GRP1"}), "DLG_LOGDEF")), "");
    ASSERT_EQ(sp_save_all("TANK", ed_context->current, nullptr), 0);
    sp_free_all_records();
    tagdef_sink_end(&sink);
    ASSERT_EQ(tagdef_sink_start(&sink, &rec, "TANK", nullptr, nullptr, ed_context->current, 0), 0);
    ASSERT_NE(sink.request, nullptr);
    const char* names[64] = {};
    const int n = tge_allowed_domains(sink.request, names, 64);
    QJsonArray allowed;
    for (int i = 0; i < n && i < 64; ++i)
        allowed.append(names[i]);
    EXPECT_EQ(array(ask(1, strings())), allowed);
    EXPECT_EQ(allowed, QJsonArray{"SHARED"});
    EXPECT_EQ(count(5), 1);
    TagDefSink fresh_sink;
    TagRecord other = fresh("NEWTAG");
    ASSERT_EQ(tagdef_sink_start(&fresh_sink, &other, "NEWTAG", nullptr, nullptr,
                                ed_context->current, TAGDEF_NEW),
              0);
    EXPECT_EQ(tagdef_request(&fresh_sink, 1, strings(), ""), strings({"SHARED", "USER"}));
    tagdef_sink_end(&fresh_sink);
}

// Request 17 with no records removes every record of the dialog for the
// tag element; request 7 then counts none.
TEST_F(TagDefRequests, WriteAllWithNoRecordsRemovesThemAll) {
    begin("TANK", 0);
    const QJsonValue two = strings({QJsonArray{"TANK", "TANK"}, QJsonArray{"HI", "LO"},
                                    QJsonArray{"80", "20"}, QJsonArray{"G1", "G1"}});
    ASSERT_EQ(error_of(ask(17, two, "DLG_ALCOND")), "");
    ASSERT_EQ(ask(7, i2(), "DLG_ALCOND").toObject().value("v").toInt(), 2);
    EXPECT_EQ(error_of(ask(17, strings(), "DLG_ALCOND")), "");
    EXPECT_EQ(ask(7, i2(), "DLG_ALCOND").toObject().value("v").toInt(), 0);
    EXPECT_EQ(array(ask(10, strings(), "DLG_ALCOND")), QJsonArray());
}

// Request 15 with only the name changed renames the tag: the tag database
// holds the new name and not the old, and the caller's record has it.
TEST_F(TagDefRequests, ANewNameAloneRenamesTheTag) {
    begin("TANK", 0);
    QJsonArray a;
    for (int k = 0; k < 8; ++k)
        a.append(QJsonValue());
    a.append("TANK2");
    EXPECT_EQ(error_of(ask(15, strings(a))), "");
    EXPECT_TRUE(tag_exists("TANK2"));
    EXPECT_FALSE(tag_exists("TANK"));
    EXPECT_STREQ(rec.name, "TANK2");
    EXPECT_STREQ(tag_of("TANK2").descr, "Tank level");
}
