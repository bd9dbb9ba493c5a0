// Tests of tag rows, single attributes, structure members and the
// accounting of freed segment places.
#include <fcntl.h>

#include "tests/cfgdb/tagdb/tagdb_fixture.h"

namespace {

using TagRowTest = TagdbTest;

// The two tags share a prefix, so the cases show that a lookup compares the whole name: "PUM" and
// "PUMP10" miss although rows with similar names exist. "PUMP[3]" hits because the subscript is
// cut off before the search.
TEST_F(TagRowTest, FindByNamePart) {
    ASSERT_EQ(add("PUMP", "", "10"), 0);
    ASSERT_EQ(add("PUMP1"), 0);
    struct {
        const char* name;
        int found;
    } const cases[] = {
        {"PUMP", 1}, {"PUMP[3]", 1}, {"PUMP1", 1}, {"PUM", 0}, {"PUMP10", 0}, {"", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagdb_find_tag(nullptr, c.name), c.found);
        // A plain miss returns 0 and leaves ECM_NOTFND on the object table. A failing search
        // returns -1 instead, so callers must keep the two apart.
        if (!c.found) {
            EXPECT_EQ(obj_->ecm, ECM_NOTFND);
        }
    }
    TagRecord r;
    // Reading through a subscripted reference gives the row as stored: the bare name and the
    // declared dimension "10", not the subscript 3.
    ASSERT_EQ(tagdb_read_tag(nullptr, "PUMP[3]", &r), 0);
    EXPECT_STREQ(r.name, "PUMP");
    EXPECT_STREQ(r.dimen, "10");
    EXPECT_STREQ(r.task, "TEST");
    EXPECT_EQ(tagdb_read_tag(nullptr, "NOPE", &r), -1);
    EXPECT_EQ(obj_->ecm, ECM_NOTFND);
}

// A table that another program keeps locked is a failure, not a missing tag.
TEST_F(TagRowTest, FindOnLockedTableFails) {
    ASSERT_EQ(add("PUMP"), 0);
    // A second handle on the same file plays the other program. Its file lock stays in place until
    // dbf_close below.
    DbfData* other = dbf_open((dir_ + "/qvobject.cdb").c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(dbf_lock_file(other), 0);
    // With waiting switched off, a lock attempt that meets the other handle's lock fails at once
    // and does not hold up the test. The switch belongs to no single table, so it has to be set
    // back before the test ends.
    dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    int quiet = cdb_kit_quiet(1);
    EXPECT_EQ(tagdb_find_tag(nullptr, "PUMP"), -1);
    // This call has no failure value of its own here: a locked table gives 0, the same answer as
    // for a tag that is no structure. Callers who need the difference must use tagdb_find_tag,
    // which gives -1.
    EXPECT_EQ(tagdb_is_structure_tag(nullptr, "PUMP"), 0);
    char buf[40];
    EXPECT_EQ(tagdb_get_tag_attr(nullptr, TAG_ATTR_TYPE, "PUMP", buf, 39), -1);
    EXPECT_EQ(add("NEW"), -1);
    cdb_kit_quiet(quiet);
    dbf_kit_set(DBF_SW_LOCK_WAIT, 1);
    dbf_close(other);
    // Once the lock is gone PUMP is found again, and the lookup of NEW proves that the refused add
    // left no row behind.
    EXPECT_EQ(tagdb_find_tag(nullptr, "PUMP"), 1);
    EXPECT_EQ(tagdb_find_tag(nullptr, "NEW"), 0);
}

TEST_F(TagRowTest, AddRewritesExistingAndReusesDeletedRows) {
    ASSERT_EQ(add("A"), 0);
    ASSERT_EQ(add("B"), 0);
    // The segment columns are filled first, so that finding them empty further down proves that
    // the rewrite cleared them.
    set_tag_column("A", "TAGSEGMENT", "3");
    set_tag_column("A", "TAGOFFSET", "40");
    // The record count covers rows marked as deleted too. An unchanged count therefore means that
    // a row was written in place and none was appended.
    int32_t count = dbf_reccount(cdb_kit_data(obj_));
    // Adding A again rewrites its row and empties the segment columns.
    ASSERT_EQ(tagdb_add_tag(nullptr, "A", "DIGITAL", "d", "", "USER", "", "", "", "", "", "T"), 0);
    EXPECT_EQ(dbf_reccount(cdb_kit_data(obj_)), count);
    EXPECT_EQ(tag_column("A", "TAGTYPE"), "DIGITAL");
    EXPECT_EQ(tag_column("A", "TAGSEGMENT"), "");
    EXPECT_EQ(tag_column("A", "TAGOFFSET"), "");
    // Delete then add: the deleted row is re-used.
    ASSERT_EQ(tagdb_delete_tag(nullptr, "A"), 0);
    // A deleted tag is no longer found, and deleting it a second time is a failure, not a silent
    // success.
    EXPECT_EQ(tagdb_find_tag(nullptr, "A"), 0);
    EXPECT_EQ(tagdb_delete_tag(nullptr, "A"), -1);
    ASSERT_EQ(add("C"), 0);
    EXPECT_EQ(dbf_reccount(cdb_kit_data(obj_)), count);
    // C took over the row that A had, in front of B, yet B is listed first: the names come in name
    // order, not in the order of the rows in the file.
    EXPECT_EQ(tag_names(), (std::vector<std::string>{"B", "C"}));
    // Refusals.
    EXPECT_EQ(tagdb_add_tag(nullptr, "", "ANALOG", "", "", "", "", "", "", "", "", ""), -1);
    EXPECT_EQ(tagdb_add_tag(nullptr, "D", "", "", "", "", "", "", "", "", "", ""), -1);
}

TEST_F(TagRowTest, KeyNamesStoredAsTexts) {
    ASSERT_EQ(
        tagdb_add_tag(nullptr, "K", "ANALOG", "", "", "SHARED", "", "", "LOG", "NEVER", "", "T"),
        0);
    // The two key names are stored differently: the period text goes into its column as it is,
    // while the change bits go in as a number, here "LOG" as "2" and later "ALL" as "3". Reading
    // the record turns the number back into its name.
    EXPECT_EQ(tag_column("K", "TAGPERWHEN"), "NEVER");
    EXPECT_EQ(tag_column("K", "TAGCHGBITS"), "2");
    TagRecord r;
    ASSERT_EQ(tagdb_read_tag(nullptr, "K", &r), 0);
    EXPECT_STREQ(r.chgbits, "LOG");
    EXPECT_STREQ(r.perwhen, "NEVER");
    // Every shipped key name fits the record's field, so a record read back
    // and written again stores the same texts.
    ASSERT_EQ(tagdb_set_tag_attr(nullptr, TAG_ATTR_CHGBITS, "K", "ALL"), 0);
    EXPECT_EQ(tag_column("K", "TAGCHGBITS"), "3");
    ASSERT_EQ(tagdb_read_tag(nullptr, "K", &r), 0);
    EXPECT_STREQ(r.chgbits, "ALL");
    // Single attributes translate both ways too; unknown values pass.
    ASSERT_EQ(tagdb_set_tag_attr(nullptr, TAG_ATTR_PERWHEN, "K", "SHUTDN"), 0);
    EXPECT_EQ(tag_column("K", "TAGPERWHEN"), "SHUTDN");
    char buf[40];
    ASSERT_EQ(tagdb_get_tag_attr(nullptr, TAG_ATTR_PERWHEN, "K", buf, 39), 0);
    EXPECT_STREQ(buf, "SHUTDN");
    // A text that is no known key name is neither refused nor changed: "ODD" is stored and read
    // back as given.
    ASSERT_EQ(tagdb_set_tag_attr(nullptr, TAG_ATTR_PERWHEN, "K", "ODD"), 0);
    EXPECT_EQ(tag_column("K", "TAGPERWHEN"), "ODD");
    ASSERT_EQ(tagdb_get_tag_attr(nullptr, TAG_ATTR_PERWHEN, "K", buf, 39), 0);
    EXPECT_STREQ(buf, "ODD");
    // An attribute code the service does not know, an empty tag name and a tag without a row all
    // give -1.
    EXPECT_EQ(tagdb_get_tag_attr(nullptr, 0x0D00, "K", buf, 39), -1);
    EXPECT_EQ(tagdb_get_tag_attr(nullptr, TAG_ATTR_TYPE, "", buf, 39), -1);
    EXPECT_EQ(tagdb_get_tag_attr(nullptr, TAG_ATTR_TYPE, "MISSING", buf, 39), -1);
    // The table layer's derived fields read through the same service: size
    // limits the characters copied.
    ASSERT_EQ(tagdb_get_tag_attr(nullptr, TAG_ATTR_TYPE, "K", buf, 3), 0);
    EXPECT_STREQ(buf, "ANA");
}

// Each case hands over the same changed record, and only the mask differs. P has 10 elements in
// segment 2, so freeing its places raises the count from 5 to 5 + 10 = 15. Counting the new
// dimension of 20 would give 25, which shows that the old row is what counts.
TEST_F(TagRowTest, UpdateFreesSegmentPlacesUnderOldValues) {
    add_type("SHARED", "ANALOG", "2", "5");
    add_type("USER", "ANALOG", "2", "0");
    struct {
        uint32_t mask;
        const char* freed; // SEGDELCNT of (SHARED, ANALOG, 2) afterwards
        const char* segment;
    } const cases[] = {
        {TAG_CHG_DIMEN, "15", ""},
        {TAG_CHG_DESCR, "5", "2"},
        {TAG_CHG_DOMAIN | TAG_CHG_DIMEN, "15", ""}, // counted once, under SHARED
        {0, "5", "2"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // Reset the fixture row and the count.
        ASSERT_EQ(
            tagdb_add_tag(nullptr, "P", "ANALOG", "", "", "SHARED", "10", "", "", "", "", "T"), 0);
        // Adding P again empties its segment columns, so each case has to put the tag back into
        // segment 2 at offset 7.
        set_tag_column("P", "TAGSEGMENT", "2");
        set_tag_column("P", "TAGOFFSET", "7");
        DbfData* d = cdb_kit_data(type_);
        // The counts are set after P has been rewritten, so nothing an earlier case or the rewrite
        // did to them reaches the check. All rows go to 0 first, then those of SHARED to 5.
        // Comparing only the start of the domain text lets trailing blanks pass.
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
            dbf_field_assign(d, dbf_field_number(d, "SEGDELCNT"), "0");
            if (std::string(dbf_field_text(d, dbf_field_number(d, "SEGDOMAIN")))
                    .rfind("SHARED", 0) == 0)
                dbf_field_assign(d, dbf_field_number(d, "SEGDELCNT"), "5");
            dbf_write(d, 0);
        }
        dbf_flush(d);

        TagRecord r;
        ASSERT_EQ(tagdb_read_tag(nullptr, "P", &r), 0);
        // Dimension, description and domain are changed in the record every time, even where the
        // mask does not name them. The case with mask 0 thus shows that the segment place depends
        // on the mask, not on a comparison of the values.
        tagdb_set_record_attr(&r, TAG_ATTR_DIMEN, "20");
        tagdb_set_record_attr(&r, TAG_ATTR_DESCR, "changed");
        tagdb_set_record_attr(&r, TAG_ATTR_DOMAIN, "USER");
        ASSERT_EQ(tagdb_update_tag(nullptr, "P", &r, c.mask), 0);
        EXPECT_EQ(type_column("SHARED", "ANALOG", "2", "SEGDELCNT"), c.freed);
        // The places belong to the domain the tag had before the update, so the count of the new
        // domain USER must stay at 0.
        EXPECT_EQ(type_column("USER", "ANALOG", "2", "SEGDELCNT"), "0");
        EXPECT_EQ(tag_column("P", "TAGSEGMENT"), c.segment);
        // Segment and offset go together: both are emptied when the place is freed, and both stay
        // as they were otherwise.
        EXPECT_EQ(tag_column("P", "TAGOFFSET"), c.segment[0] ? "7" : "");
    }
    TagRecord r;
    memset(&r, 0, sizeof r);
    EXPECT_EQ(tagdb_update_tag(nullptr, "MISSING", &r, 0), -1);
    // The last case had mask 0 and left 5 for SHARED and 0 for USER. A sum of 5 also shows that
    // the failed update of a tag that does not exist counted nothing.
    EXPECT_EQ(tagdb_deleted_count(), 5);
}

// The update finds the row by the old name given as an argument and takes the new name from the
// record. The list then holds Z and no A, sorted behind M, so the index has followed the rename.
TEST_F(TagRowTest, RenameKeepsRowAndOrder) {
    ASSERT_EQ(add("A"), 0);
    ASSERT_EQ(add("M"), 0);
    TagRecord r;
    ASSERT_EQ(tagdb_read_tag(nullptr, "A", &r), 0);
    tagdb_set_record_attr(&r, TAG_ATTR_NAME, "Z");
    ASSERT_EQ(tagdb_update_tag(nullptr, "A", &r, TAG_CHG_NAME), 0);
    EXPECT_EQ(tag_names(), (std::vector<std::string>{"M", "Z"}));
}

// Sets up a structure S with the members S.A and S.B among rows that only look related. "S$X"
// sorts between S and S.A because '$' comes before '.', S.C has the right name but lacks the
// member flag, and SX has no dot.
class MemberTest : public TagdbTest {
protected:
    void SetUp() override {
        TagdbTest::SetUp();
        ASSERT_EQ(add("R"), 0);
        ASSERT_EQ(add("S", "S"), 0);
        ASSERT_EQ(add("S$X"), 0);
        ASSERT_EQ(add("S.A", "M"), 0);
        ASSERT_EQ(add("S.B", "M"), 0);
        ASSERT_EQ(add("S.C"), 0); // named like a member but no member tag
        ASSERT_EQ(add("SX"), 0);
    }
    // Collects the names a member walk returns and adds the final return code as the last text, so
    // one comparison covers both the rows and the way the walk ended. With delete_each, each
    // member is deleted while the walk stands on it.
    std::vector<std::string> walk(const char* s, bool delete_each = false) {
        std::vector<std::string> out;
        TagRecord r;
        int rc;
        for (rc = tagdb_first_member(s, &r); rc == 0; rc = tagdb_next_member(s, &r)) {
            out.push_back(r.name);
            if (delete_each) {
                EXPECT_EQ(tagdb_delete_tag(nullptr, r.name), 0);
            }
        }
        out.push_back(std::to_string(rc));
        return out;
    }
};

TEST_F(MemberTest, WalkSkipsRowsThatAreNoMembers) {
    EXPECT_EQ(walk("S"), (std::vector<std::string>{"S.A", "S.B", "-3"}));
    // An existing tag that is no structure ends the walk at once with -3, the normal end code,
    // while a name without a row gives -1.
    EXPECT_EQ(walk("R"), (std::vector<std::string>{"-3"}));    // no structure
    EXPECT_EQ(walk("NONE"), (std::vector<std::string>{"-1"})); // missing
}

TEST_F(MemberTest, WalkSurvivesDeletingTheMemberReturned) {
    // The step to S.B has to work although the row of S.A is already gone.
    EXPECT_EQ(walk("S", true), (std::vector<std::string>{"S.A", "S.B", "-3"}));
    // The structure row itself is still there. Had it been deleted too, the walk would end with -1
    // instead of -3.
    EXPECT_EQ(walk("S"), (std::vector<std::string>{"-3"}));
}

TEST_F(MemberTest, StructureOnLastRow) {
    // ZZ sorts behind all other tags, so the walk runs off the end of the table straight away.
    // That must count as the normal end, not as a failure.
    ASSERT_EQ(add("ZZ", "S"), 0);
    EXPECT_EQ(walk("ZZ"), (std::vector<std::string>{"-3"}));
}

TEST_F(MemberTest, FlagTests) {
    struct {
        const char* name;
        int member, structure;
    } const cases[] = {{"S", 0, 1}, {"S.A", 1, 0}, {"S.C", 0, 0}, {"NONE", 0, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagdb_is_member_tag(nullptr, c.name), c.member);
        EXPECT_EQ(tagdb_is_structure_tag(nullptr, c.name), c.structure);
        // The two row tests take no name and look at the row the table stands on. They are valid
        // only after a successful find, which is why NONE is left out here.
        if (tagdb_find_tag(nullptr, c.name) == 1) {
            EXPECT_EQ(tagdb_row_is_member(), c.member);
            EXPECT_EQ(tagdb_row_is_structure(), c.structure);
        }
    }
    // Membership needs both the member flag and the name of the structure in front: S.C fails on
    // the flag, and S.A under R fails on the name.
    EXPECT_EQ(tagdb_is_member_of(nullptr, "S.A", "S"), 1);
    EXPECT_EQ(tagdb_is_member_of(nullptr, "S.C", "S"), 0);
    EXPECT_EQ(tagdb_is_member_of(nullptr, "S.A", "R"), 0);
    EXPECT_EQ(tagdb_key_exists(obj_, "S$X"), 1);
    // The key has to match in full. "S$" is only the beginning of the existing "S$X" and must not
    // count.
    EXPECT_EQ(tagdb_key_exists(obj_, "S$"), 0);
    EXPECT_EQ(tagdb_key_exists(obj_, ""), 0);
}

TEST_F(MemberTest, DeletingAStructureDeletesItsMembers) {
    // tagdb_delete_tag_record takes no name and deletes the current row, so the find before it
    // chooses what is deleted. S.C survives the deletion of S because it carries no member flag.
    ASSERT_EQ(tagdb_find_tag(nullptr, "S"), 1);
    ASSERT_EQ(tagdb_delete_tag_record(nullptr), 0);
    EXPECT_EQ(tag_names(), (std::vector<std::string>{"R", "S$X", "S.C", "SX"}));
    // A plain tag alone.
    ASSERT_EQ(tagdb_find_tag(nullptr, "S$X"), 1);
    ASSERT_EQ(tagdb_delete_tag_record(nullptr), 0);
    EXPECT_EQ(tag_names(), (std::vector<std::string>{"R", "S.C", "SX"}));
}

TEST_F(TagRowTest, RecordToFields) {
    TagRecord r;
    // Zeroing the record makes the attributes that are not set below empty texts.
    memset(&r, 0, sizeof r);
    tagdb_set_record_attr(&r, TAG_ATTR_NAME, "PUMP1");
    tagdb_set_record_attr(&r, TAG_ATTR_DESCR, std::string(100, 'd').c_str());
    tagdb_set_record_attr(&r, TAG_ATTR_DOMAIN, "USER");
    ASSERT_EQ(tagdb_record_to_fields(obj_, &r), 0);
    EXPECT_STREQ(cdb_find_field(obj_, "TAGNAME")->value, "PUMP1");
    // The 100 characters handed in arrive as 80, the width of the description, without an error
    // being reported.
    EXPECT_EQ(std::string(cdb_find_field(obj_, "TAGDESCR")->value), std::string(80, 'd'));
    // The conversion fills the key value as well as the field, so the key agrees with the record's
    // name.
    EXPECT_STREQ(obj_->keys->value, "PUMP1");
    EXPECT_EQ(tagdb_attr_width(TAG_ATTR_DESCR), 80);
    EXPECT_EQ(tagdb_attr_width(TAG_ATTR_NAME), 32);
    EXPECT_EQ(tagdb_attr_width(0x0100), 1);
}

} // namespace

namespace {

// The table layer reaches the open tag database directly: a derived field
// reads the attribute of the tag its source names, and deleting an object
// row accounts the tag's segment places; with the database closed the field
// stays empty.
TEST_F(TagRowTest, TheTableLayerReachesTheOpenTagDatabase) {
    add_type("SHARED", "ANALOG", "2", "5");
    ASSERT_EQ(tagdb_add_tag(nullptr, "P", "ANALOG", "", "", "SHARED", "10", "", "", "", "", "T"),
              0);
    set_tag_column("P", "TAGSEGMENT", "2");

    // A derived field is built by hand: the source field's value names the tag, the flags hold the
    // code of the attribute to read, and the buffer has one byte more than the width for the
    // closing zero. The starting text "old" makes it visible that the value was really replaced.
    char source_text[] = "P";
    char value[9] = "old";
    FieldDesc source = {};
    source.value = source_text;
    FieldDesc derived = {};
    derived.source = &source;
    derived.flags = TAG_ATTR_TYPE;
    derived.width = 8;
    derived.value = value;
    ASSERT_EQ(cdb_load_derived_field(&derived), 0);
    EXPECT_STREQ(value, "ANALOG");

    ASSERT_EQ(cdb_begin_write(obj_), 0);
    // cdb_delete works on the current row, so the find has to place the table on P first.
    ASSERT_EQ(tagdb_find_tag(nullptr, "P"), 1);
    ASSERT_EQ(cdb_delete(obj_), 0);
    ASSERT_EQ(cdb_end_write(obj_), 0);
    // No tagdb delete function was called, yet the 10 elements of P were added to the 5 already
    // counted.
    EXPECT_EQ(type_column("SHARED", "ANALOG", "2", "SEGDELCNT"), "15");

    tagdb_close();
    // The old text is put back, so the empty value below can only come from this load. A closed
    // database is no error for the table layer: the call still returns 0.
    std::snprintf(value, sizeof value, "old");
    EXPECT_EQ(cdb_load_derived_field(&derived), 0);
    EXPECT_STREQ(value, "");
}

} // namespace
