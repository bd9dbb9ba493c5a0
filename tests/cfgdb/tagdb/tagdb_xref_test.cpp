// Tests of tag cross-references: adding, deleting, walks and keeping them
// in step with the cells of a referencing table.
#include <fstream>

#include "tests/cfgdb/tagdb/tagdb_fixture.h"
#include "tests/support/fault.h"

namespace {

// Base of the cross-reference tests. Its helpers add references, walk them and count the live ones
// directly in the table, so a result does not rest only on the service being tested.
class XrefTest : public TagdbTest {
protected:
    // Adds one reference, with defaults for what a test does not care about. Tests mostly vary the
    // record id, which tells rows with the same name apart.
    int xref(const char* ref, const char* ct = "DISPLAY", const char* recid = "0000000001",
             const char* column = "TAG1", const char* tbl = "T1") {
        return tagdb_add_xref(nullptr, ref, column, ct, tbl, recid, "", "TASK", "SHARED");
    }
    // The walk of a tag's references as "name/member flag".
    std::vector<std::string> walk(const char* tag, const char* rename_to = nullptr) {
        std::vector<std::string> out;
        XrefRecord x;
        int member = -1;
        int rc;
        for (rc = tagdb_first_tag_xref(tag, &x, &member); rc == 0;
             rc = tagdb_next_tag_xref(tag, &x, &member)) {
            out.push_back(std::string(x.name) + "/" + std::to_string(member));
            if (rename_to) {
                // The row is rewritten from a copy. The walk receives x again for its next step,
                // so x must keep the name under which the row was found.
                XrefRecord y = x;
                tdb_set(y.name, rename_to);
                EXPECT_EQ(tagdb_write_xref(&y, 1), 0);
            }
        }
        // The final return code goes in as the last text, so each expected list also states how
        // the walk ended.
        out.push_back(std::to_string(rc));
        return out;
    }
    static void tdb_set(char* field, const char* text) { strcpy(field, text); }
    // Stepping through the table also returns rows marked as deleted, so they have to be left out
    // of the count by hand.
    int live_xrefs() {
        int n = 0;
        DbfData* d = cdb_kit_data(xref_);
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1))
            n += dbf_deleted(d) ? 0 : 1;
        return n;
    }
};

TEST_F(XrefTest, AddWritesColumnsAndReusesDeletedRows) {
    ASSERT_EQ(tagdb_add_xref(nullptr, "SHARED:PUMP[2].VAL", "TAG1", "display", "T1", "0000000007",
                             "", "TASK", "USER"),
              0);
    XrefRecord x;
    // The reference was added with a subscript in the middle. It is stored as the bare name with
    // "[2]" in a column of its own, and the lower-case ct name is stored in upper case. The two
    // null arguments mean any subscript and any ct.
    ASSERT_EQ(tagdb_first_xref("SHARED:PUMP.VAL", nullptr, nullptr, &x), 0);
    EXPECT_STREQ(x.name, "SHARED:PUMP.VAL");
    EXPECT_STREQ(x.dimen, "[2]");
    EXPECT_STREQ(x.ctname, "DISPLAY");
    EXPECT_STREQ(x.tblnam, "T1");
    EXPECT_STREQ(x.recid, "0000000007");
    EXPECT_STREQ(x.column, "TAG1");
    EXPECT_STREQ(x.domain, "USER");
    EXPECT_STREQ(x.task, "TASK");
    EXPECT_STREQ(x.subrid, "");

    // The count includes deleted rows. Finding it unchanged after the next add shows that OTHER
    // went into the row just freed.
    int32_t count = dbf_reccount(cdb_kit_data(xref_));
    ASSERT_EQ(tagdb_delete_xref(nullptr, "SHARED:PUMP[2].VAL", "TAG1", "DISPLAY", "T1",
                                "0000000007", "", "USER"),
              0);
    EXPECT_EQ(live_xrefs(), 0);
    ASSERT_EQ(xref("OTHER"), 0);
    EXPECT_EQ(dbf_reccount(cdb_kit_data(xref_)), count);
    // A reference needs both a tag name and a record id; either one being empty refuses it.
    EXPECT_EQ(xref(""), -1);
    EXPECT_EQ(xref("A", "DISPLAY", ""), -1);
}

// Two references differ only in their column. The first three cases each get one value wrong,
// column, domain or record id, and must delete nothing. The later cases depend on their order,
// since one row can be deleted only once.
TEST_F(XrefTest, DeleteMatchesColumnSubRowAndDomain) {
    ASSERT_EQ(xref("PUMP", "DISPLAY", "0000000001", "TAG1"), 0);
    ASSERT_EQ(xref("PUMP", "DISPLAY", "0000000001", "TAG2"), 0);
    struct {
        const char* column;
        const char* domain;
        const char* recid;
        int result;
    } const cases[] = {
        {"TAG3", "SHARED", "0000000001", -1},
        {"TAG2", "USER", "0000000001", -1},
        {"TAG1", "SHARED", "0000000002", -1},
        {"TAG2", "SHARED  ", "0000000001", 0}, // trailing blanks do not count
        {"TAG2", "SHARED", "0000000001", -1},  // gone
        {"TAG1", "SHARED", "0000000001", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(
            tagdb_delete_xref(nullptr, "PUMP", c.column, "display", "T1", c.recid, "", c.domain),
            c.result);
        // A reference that is not there has its own error code, which lets callers tell it from a
        // failing table.
        if (c.result) {
            EXPECT_EQ(xref_->ecm, ECM_NOTFND);
        }
    }
    EXPECT_EQ(live_xrefs(), 0);
    // Blanks at the end do not count in the comparison, but any other extra character does.
    EXPECT_EQ(tagdb_text_cmp("COL  ", "COL"), 0);
    EXPECT_NE(tagdb_text_cmp("COL", "COLX"), 0);
}

TEST_F(XrefTest, FirstNextNarrowToCtAndSubscripts) {
    ASSERT_EQ(xref("PUMP", "DISPLAY", "0000000001"), 0);
    ASSERT_EQ(xref("PUMP[1]", "DISPLAY", "0000000002"), 0);
    ASSERT_EQ(xref("PUMP", "OTHER", "0000000003"), 0);
    ASSERT_EQ(xref("PUMP1", "DISPLAY", "0000000004"), 0);
    // Runs the narrowed search to its end and notes each row by the last digit of its record id:
    // the ids have ten characters, so +9 skips the zeros in front. The same narrowing has to be
    // passed to the first and to every next call.
    auto run = [](const char* subs, const char* ct) {
        std::vector<std::string> out;
        XrefRecord x;
        int rc;
        for (rc = tagdb_first_xref("PUMP", subs, ct, &x); rc == 0;
             rc = tagdb_next_xref("PUMP", subs, ct, &x))
            out.push_back(x.recid + 9);
        out.push_back(std::to_string(rc));
        return out;
    };
    // A null subscript accepts rows with and without one, while the empty text below accepts only
    // rows without. Row 4 belongs to PUMP1 and must not turn up in any of the lists.
    EXPECT_EQ(run(nullptr, nullptr), (std::vector<std::string>{"1", "2", "3", "-3"}));
    EXPECT_EQ(run(nullptr, "display"), (std::vector<std::string>{"1", "2", "-3"}));
    EXPECT_EQ(run("[1]", "DISPLAY"), (std::vector<std::string>{"2", "-3"}));
    EXPECT_EQ(run("", "DISPLAY"), (std::vector<std::string>{"1", "-3"}));
    EXPECT_EQ(run(nullptr, "NOCT"), (std::vector<std::string>{"-3"}));
    XrefRecord x;
    EXPECT_EQ(tagdb_first_xref("PUM", nullptr, nullptr, &x), -3);
    // No row holds the subscript 4, but this question is about the tag as a whole, so the
    // references to PUMP answer it.
    EXPECT_EQ(tagdb_tag_has_xref(nullptr, "PUMP[4]"), 1);
    EXPECT_EQ(tagdb_tag_has_xref(nullptr, "PUM"), 0);
    // The name is handed over in a writable array because the call may replace it with the name it
    // found, as the test with IMLTAGS shows.
    char name[33] = "PUMP";
    EXPECT_EQ(tagdb_xref_exists(nullptr, name, "other"), 1);
    EXPECT_EQ(tagdb_xref_exists(nullptr, name, "NOCT"), 0);
}

// Adds the tags that decide how a walk behaves: the structure S with two member tags, and T, which
// is no structure.
class XrefWalkTest : public XrefTest {
protected:
    void SetUp() override {
        XrefTest::SetUp();
        ASSERT_EQ(add("S", "S"), 0);
        ASSERT_EQ(add("S.A", "M"), 0);
        ASSERT_EQ(add("S.B", "M"), 0);
        ASSERT_EQ(add("T"), 0);
    }
};

TEST_F(XrefWalkTest, StructureWalkReturnsMembersAndSkipsOthers) {
    // The references are added out of order. The walk must give the structure's own row first,
    // then the members by name, with S.A twice because it has two references. S.Z has no member
    // tag, S$Q sorts between S and S.A, and SX has no dot, so all three are passed over.
    ASSERT_EQ(xref("S.Z", "DISPLAY", "0000000009"), 0);
    ASSERT_EQ(xref("S.B", "DISPLAY", "0000000004"), 0);
    ASSERT_EQ(xref("S$Q", "DISPLAY", "0000000005"), 0);
    ASSERT_EQ(xref("S.A", "DISPLAY", "0000000002"), 0);
    ASSERT_EQ(xref("S", "DISPLAY", "0000000001"), 0);
    ASSERT_EQ(xref("S.A", "DISPLAY", "0000000003"), 0);
    ASSERT_EQ(xref("SX", "DISPLAY", "0000000006"), 0);
    EXPECT_EQ(walk("S"), (std::vector<std::string>{"S/0", "S.A/1", "S.A/1", "S.B/1", "-3"}));
    // A tag that is no structure: only its own rows.
    ASSERT_EQ(xref("T", "DISPLAY", "0000000001"), 0);
    // T.X looks like a member, but T does not carry the structure flag, so the walk stops after
    // T's own row.
    ASSERT_EQ(xref("T.X", "DISPLAY", "0000000002"), 0);
    EXPECT_EQ(walk("T"), (std::vector<std::string>{"T/0", "-3"}));
    // A tag without any row ends with -3 here, whereas the member walk over the tags gives -1 for
    // it.
    EXPECT_EQ(walk("NONE"), (std::vector<std::string>{"-3"}));
}

TEST_F(XrefWalkTest, WalkStartingOnANonMemberRowReachesMembers) {
    // S has no reference of its own, and the first one below it is S.AX, for which no tag exists.
    // The walk has to step over that row and go on to S.B instead of ending there.
    ASSERT_EQ(xref("S.AX", "DISPLAY", "0000000001"), 0);
    ASSERT_EQ(xref("S.B", "DISPLAY", "0000000002"), 0);
    EXPECT_EQ(walk("S"), (std::vector<std::string>{"S.B/1", "-3"}));
}

TEST_F(XrefWalkTest, RewritingDuringTheWalkKeepsItsPlace) {
    ASSERT_EQ(xref("S", "DISPLAY", "0000000001"), 0);
    ASSERT_EQ(xref("S.A", "DISPLAY", "0000000002"), 0);
    ASSERT_EQ(xref("S.B", "DISPLAY", "0000000003"), 0);
    // Each row moves to the end of the index (name "U") as it is rewritten.
    EXPECT_EQ(walk("S", "U"), (std::vector<std::string>{"S/0", "S.A/1", "S.B/1", "-3"}));
    // All three rows now carry the name U, and they are returned with member flag 0 although no
    // tag U was ever added.
    EXPECT_EQ(walk("U"), (std::vector<std::string>{"U/0", "U/0", "U/0", "-3"}));
}

TEST_F(XrefWalkTest, ImlTagsSearchesMembersOfArrays) {
    ASSERT_EQ(add("ARR", "S", "10"), 0);
    ASSERT_EQ(add("ARR.X", "M"), 0);
    // Only the member is referenced, not ARR itself. For this ct the search of a tag with
    // dimensions goes on to its members, and it writes the member found back into the caller's
    // name buffer.
    ASSERT_EQ(xref("ARR.X", "IMLTAGS", "0000000001"), 0);
    char name[33] = "ARR";
    EXPECT_EQ(tagdb_xref_exists(nullptr, name, "imltags"), 1);
    EXPECT_STREQ(name, "ARR.X");
    char s[33] = "S"; // no dimensions
    EXPECT_EQ(tagdb_xref_exists(nullptr, s, "IMLTAGS"), 0);
}

TEST_F(XrefWalkTest, CheckTagDeletable) {
    ASSERT_EQ(xref("S", "DISPLAY", "0000000001"), 0);
    FieldDesc* f = cdb_find_field(obj_, "TAGNAME");
    // The check takes the tag name from the field's value in memory, so the test can choose the
    // tag without moving to its row.
    strcpy(f->value, "T");
    EXPECT_EQ(tagdb_check_tag_deletable(obj_), 0);
    strcpy(f->value, "S");
    EXPECT_EQ(tagdb_check_tag_deletable(obj_), -1);
    EXPECT_NE(testhost_last("host_message_box").args[0].find("S"), std::string::npos);
    EXPECT_EQ(tagdb_check_tag_deletable(type_), -1);
    // One message for the referenced tag S and one for being called with a table other than the
    // tag table. The unreferenced T raised none.
    EXPECT_EQ(testhost_count("host_message_box"), 2);
}

// A referencing table with a tag field and a tag-or-constant field.
class XrefSyncTest : public XrefTest {
protected:
    void SetUp() override {
        XrefTest::SetUp();
        mkdir((dir_ + "/ac").c_str(), 0755);
        // Describes a small table to load: TAG1 takes only tags, VAL1 takes a tag or a number, and
        // DNAME is the value that selects the displays. The ct name is in lower case on purpose,
        // since the references must show it in upper case.
        std::ofstream(dir_ + "/ac/synctest.ac") << "task \"SYNCTASK\", \"Sync test\"\n"
                                                   "ct \"display\", \"disptab\", \"Displays\"\n"
                                                   "    domain \"DOMAIN\", 8\n"
                                                   "    select \"DNAME\", 16\n"
                                                   "    field \"DNAME\", \"CHARACTER\", 16,,,,,,,\n"
                                                   "    field \"TAG1\", \"TAG\", 32,,,,,,,\n"
                                                   "    field \"VAL1\", \"TAGNUM\", 32,,,,,,,\n"
                                                   "    index \"DNDX\", \"DOMAIN+DNAME\", 24\n"
                                                   "end\n";
        ASSERT_EQ(ac_load_file(dir_.c_str(), "synctest.ac", &task_), 0);
        // The table description belongs to the loaded task, so it is valid only until
        // ac_free_task.
        ct_ = task_.tables;
        ASSERT_EQ(cdb_open(ct_, dir_.c_str(), 1), 0) << ct_->ecm;
        cdb_set_domain_value(ct_, "USER");
        cdb_set_key_value(ct_, "DNAME", "D1");
        cdb_set_field_text(ct_, "DNAME", "D1");
        cdb_set_field_text(ct_, "TAG1", "PUMP");
        cdb_set_field_text(ct_, "VAL1", "VALVE");
        ASSERT_EQ(cdb_begin_write(ct_), 0);
        ASSERT_EQ(cdb_append(ct_), 0) << ct_->ecm;
        ASSERT_EQ(cdb_end_write(ct_), 0);
        cdb_save_keys(ct_, nullptr, nullptr);
        tag1_ = cdb_find_field(ct_, "TAG1");
        val1_ = cdb_find_field(ct_, "VAL1");
        char recid[16];
        // The row's record number as text becomes the record id of its references. The fault tests
        // need it again to name one of them exactly.
        ASSERT_EQ(cdb_recno_text(ct_, recid), 0);
        recid_ = recid;
        // With 1 the sync adds a reference for each filled tag field, with 0 it deletes them. Each
        // test therefore starts with one reference to PUMP and one to VALVE.
        ASSERT_EQ(tagdb_sync_row_xrefs(ct_, 1, recid), 0);
    }
    void TearDown() override {
        // Closes until no open state is left, and only then frees the task that owns the table
        // description.
        while (ct_ && ct_->open)
            cdb_close(ct_);
        ac_free_task(&task_);
        XrefTest::TearDown();
    }
    // The live references as "name:column:domain:task".
    std::vector<std::string> refs() {
        // Each text goes on behind the task with the ct name and the table name. Deleted rows are
        // left out.
        std::vector<std::string> out;
        DbfData* d = cdb_kit_data(xref_);
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
            if (dbf_deleted(d))
                continue;
            XrefRecord x;
            EXPECT_EQ(tagdb_xref_from_row(&x), 0);
            out.push_back(std::string(x.name) + ":" + x.column + ":" + x.domain + ":" + x.task +
                          ":" + x.ctname + ":" + x.tblnam);
        }
        return out;
    }
    TaskDesc task_{};
    TableDesc* ct_ = nullptr;
    FieldDesc* tag1_ = nullptr;
    FieldDesc* val1_ = nullptr;
    std::string recid_;
};

TEST_F(XrefSyncTest, RowAddAndDelete) {
    // The last part is "D1", the row's DNAME value, and not the table's own name "disptab". The
    // domain is the one set on the table before the row was appended.
    EXPECT_EQ(refs(), (std::vector<std::string>{"PUMP:TAG1:USER:SYNCTASK:DISPLAY:D1",
                                                "VALVE:VAL1:USER:SYNCTASK:DISPLAY:D1"}));
    ASSERT_EQ(tagdb_sync_row_xrefs(ct_, 0, nullptr), 0);
    EXPECT_TRUE(refs().empty());
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    // Deleting again: the missing references are reported, the work goes on.
    ASSERT_EQ(tagdb_sync_row_xrefs(ct_, 0, nullptr), 0);
    // One message for each of the two tag fields. The last one names VALVE, so the first missing
    // reference did not stop the work on the second field.
    EXPECT_EQ(testhost_count("host_message_box"), 2);
    EXPECT_NE(testhost_last("host_message_box").args[0].find("TAGNAME=VALVE, CTNAME=DISPLAY"),
              std::string::npos);
}

TEST_F(XrefSyncTest, CellChanges) {
    // The cases build on each other: each one starts from the cell values and references the
    // previous one left.
    struct {
        FieldDesc** field;
        const char* value;
        std::vector<std::string> expect;
    } const cases[] = {
        // Same text apart from trailing blanks: nothing changes.
        {&tag1_, "PUMP  ", {"PUMP:TAG1", "VALVE:VAL1"}},
        // Tag to tag: the old reference goes, the new one comes.
        {&tag1_, "MOTOR", {"MOTOR:TAG1", "VALVE:VAL1"}},
        // A tag-or-constant cell changed to a number: only the deletion.
        {&val1_, "12", {"MOTOR:TAG1"}},
        // And back to a tag.
        {&val1_, "FAN", {"FAN:VAL1", "MOTOR:TAG1"}},
        // Emptied.
        {&tag1_, "", {"FAN:VAL1"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(tagdb_sync_field_xref(ct_, *c.field, c.value, 0), 0);
        // The sync takes the old text from the field and the new one as an argument, so the field
        // may be changed only after the call. Without this step the next case would try to delete
        // a reference that is already gone.
        strcpy((*c.field)->value, c.value);
        std::vector<std::string> got;
        for (auto& r : refs())
            got.push_back(r.substr(0, r.find(':', r.find(':') + 1)));
        // The references come sorted by name, so FAN stands before MOTOR although it was added
        // later.
        EXPECT_EQ(got, c.expect);
    }
    // No message means that no case tried to delete a reference that was not there.
    EXPECT_EQ(testhost_count("host_message_box"), 0);
}

TEST_F(XrefSyncTest, NewRowOnlyAdds) {
    // The last argument marks the row as new. The field's current text PUMP is then not taken as
    // an old value, and its reference stays: 2 + 1 = 3.
    ASSERT_EQ(tagdb_sync_field_xref(ct_, tag1_, "EXTRA", 1), 0);
    EXPECT_EQ(refs().size(), 3u);
}

} // namespace

// The fault: a missing reference cancelled the caller's whole bracket, so
// what the caller had written before was silently lost.
TEST_F(XrefSyncTest, AMissingReferenceLeavesTheCallersBracketAlone) {
    ASSERT_EQ(cdb_begin_write(xref_), 0);
    // Something written inside the bracket before the failing call, to see whether it survives.
    ASSERT_EQ(xref("EXTRA"), 0);
    EXPECT_EQ(tagdb_delete_xref(nullptr, "NONE", "TAG1", "DISPLAY", "T1", "0000000001", "",
                                "SHARED"),
              -1);
    EXPECT_EQ(xref_->ecm, ECM_NOTFND);
    // The failed delete must leave the bracket open, because ending or cancelling it is up to the
    // caller who began it.
    EXPECT_EQ(cdb_in_write(xref_), 1);
    ASSERT_EQ(cdb_end_write(xref_), 0);
    EXPECT_EQ(cdb_in_write(xref_), 0);
    EXPECT_EQ(xref_->open->lock_depth, 0);
    // PUMP and VALVE from the setup plus EXTRA: the earlier write was kept.
    EXPECT_EQ(refs().size(), 3u);
}

// Keeps copies of the cross-reference files with both references in them, so that every run with a
// failing file operation can start from the same state.
class XrefFaultTest : public XrefSyncTest {
protected:
    void SetUp() override {
        XrefSyncTest::SetUp();
        quiet_ = cdb_kit_quiet(1);
        // The database is closed before the files are read, so the copies are not taken while it
        // still has them open. Data and index are copied as a pair because they must match.
        tagdb_close();
        data_ = test_read_file(dir_ + "/qvxref.cdb");
        index_ = test_read_file(dir_ + "/qvxref.mdx");
        ASSERT_EQ(tagdb_open(dir_.c_str()), 0);
    }
    void TearDown() override {
        cdb_kit_quiet(quiet_);
        XrefSyncTest::TearDown();
    }
    // The cross-reference files as after SetUp, the tag database open.
    void fresh() {
        // The files may be replaced only while the database is closed; otherwise the open tables
        // would go on with what they knew of the old ones.
        tagdb_close();
        ASSERT_TRUE(test_write_file(dir_ + "/qvxref.cdb", data_));
        ASSERT_TRUE(test_write_file(dir_ + "/qvxref.mdx", index_));
        ASSERT_EQ(tagdb_open(dir_.c_str()), 0);
        // The table pointer is fetched again after reopening, and the recorded host calls are
        // cleared so that message counts belong to one run only.
        xref_ = tagdb_table(TAGDB_XREF);
        testhost_reset();
    }
    // No lock and no bracket left on the cross-reference table.
    void expect_released(long n) {
        TableDesc* x = tagdb_table(TAGDB_XREF);
        ASSERT_TRUE(x && x->open) << n;
        EXPECT_EQ(x->open->lock_depth, 0) << n;
        EXPECT_EQ(cdb_in_write(x), 0) << n;
    }
    int quiet_ = 0;
    std::string data_, index_;
};

// Every failing file operation while a reference is deleted on its own:
// the failure is reported with its own code (not "not found") and the
// files keep the reference.
TEST_F(XrefFaultTest, DeleteOnItsOwnFailsOrDeletes) {
    // The three functions prepare a run, do the work and check the result. The check is told
    // whether the work reported success and holds the files to that answer.
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { fresh(); },
        [&] {
            return tagdb_delete_xref(nullptr, "PUMP", "TAG1", "DISPLAY", "D1", recid_.c_str(), "",
                                     "USER") == 0;
        },
        [&](long n, bool ok) {
            expect_released(n);
            if (!ok) {
                EXPECT_NE(tagdb_table(TAGDB_XREF)->ecm, ECM_NOTFND) << n;
            }
            // Success leaves only the reference to VALVE, failure leaves both. No run may report
            // one and leave the other.
            EXPECT_EQ(refs().size(), ok ? 1u : 2u) << n;
        });
    // Guards against an empty test: without a single failing operation the checks would prove
    // nothing.
    EXPECT_GT(points, 0);
}

// The fault: deleting a row's references inside the caller's bracket
// swallowed failing deletions (reported as missing references, the
// caller's bracket cancelled behind its back), and the caller reported
// success with references left over.
TEST_F(XrefFaultTest, RowDeleteInACallersBracketFailsOrDeletesAll) {
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { fresh(); },
        [&] {
            TableDesc* x = tagdb_table(TAGDB_XREF);
            // If the bracket cannot even be opened, there is nothing to cancel.
            if (cdb_begin_write(x) != 0)
                return false;
            // On a failed sync the bracket must still be open and is cancelled here by its owner,
            // which brings back a reference that was already deleted. If the sync had ended it,
            // the first deletion could remain on its own.
            if (tagdb_sync_row_xrefs(ct_, 0, nullptr) != 0) {
                EXPECT_EQ(cdb_in_write(x), 1) << "the caller's bracket was taken from it";
                cdb_cancel_write(x);
                return false;
            }
            // The closing write can fail as well, so its result decides whether the run counts as
            // a success.
            return cdb_end_write(x) == 0;
        },
        [&](long n, bool ok) {
            expect_released(n);
            // All or nothing: both references are gone or both are still there. A single one left
            // over would be a half-done deletion.
            EXPECT_EQ(refs().size(), ok ? 0u : 2u) << n;
            // A failure is the table's error, never a missing reference.
            for (const TestHostCall& c : testhost_calls_of("host_message_box"))
                EXPECT_EQ(c.args[0].find("TAGNAME="), std::string::npos) << n << c.args[0];
            // A failure may raise one message at most, and a successful run none.
            EXPECT_LE(testhost_count("host_message_box"), ok ? 0 : 1) << n;
        });
    EXPECT_GT(points, 1);
}
