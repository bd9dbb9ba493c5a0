// Tests of binary drawing files: the every-class round trip, old and broken
// files, save failures, attached lists and the run-time copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include "base/gfs.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gupcall.h"
#include "graphics/tsub.h"
#include "tests/graphics/drwfile/drw_fixtures.h"
#include "tests/support/gup_testhost.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// The uncompressed content of a file (gzip or plain).
DrwBytes gunzip(const std::string& path) {
    DrwBytes out;
    gzFile g = gzopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty vector, so callers check the size before they
    // read at an offset.
    if (g == nullptr) {
        return out;
    }
    uint8_t buf[4096];
    int n;
    // gzread gives 0 at the end and -1 on an error. Both end the loop, so a damaged file yields
    // the bytes that came before the damage.
    while ((n = gzread(g, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    gzclose(g);
    return out;
}

// Reads four bytes, lowest first; at + 3 must lie inside b. The top byte is made unsigned before
// the shift, because a value of 0x80 or more shifted by 24 does not fit an int.
int32_t le32(const DrwBytes& b, size_t at) {
    return (int32_t)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}

// The result is signed: the bytes 00 04 give 1024, and FF FF give -1.
int16_t le16(const DrwBytes& b, size_t at) {
    return (int16_t)(b[at] | b[at + 1] << 8);
}

// A textual image of an object tree: class, the stored header fields and
// the attached and member trees, for whole-drawing comparisons.
void describe(ObjRecord* o, std::string& out, int depth) {
    // Walks the siblings through next and recurses for the levels below, so one call on a
    // drawing's first object describes the whole tree.
    for (; o != nullptr; o = o->next) {
        char line[512];
        // The %.16s limits matter for fields of 16 bytes, which may be full and then have no
        // terminator.
        std::snprintf(line, sizeof line,
                      "%d %.16s id=%.16s r=%d,%d,%d,%d f=%u,%u,%u,%u l=%d,%d,%d,%d o=%d,%d,%d "
                      "layer=%d spare=%u flags=%x name=%.16s att=%d\n",
                      depth, o->cls->name, o->id, o->rect.x1, o->rect.y1, o->rect.x2, o->rect.y2,
                      o->fill.pattern, o->fill.reserved, o->fill.colour, o->fill.background,
                      o->line.style, o->line.reserved, o->line.colour, o->line.width, o->origin_x,
                      o->origin_y, o->rotation, o->layer, o->spare, o->flags, o->name,
                      o->attached_count);
        out += line;
        if (TvoData* t = tvo_data(o)) {
            // The walk starts behind the ring's head, which is no entry itself, and ends when
            // tvo_entry_next gives null.
            for (TvoEntry* e = tvo_entry_next(t->ring); e != nullptr; e = tvo_entry_next(e)) {
                // Only whether the entry's owner is this TVO's key is printed, not the key itself,
                // so two drawings with different keys can still compare equal. An entry gathered
                // from a member's TVO shows 0.
                out += "  tvo " + std::string(e->name) + "=" + e->value + "/" + e->text +
                       " owner-local=" + (e->owner == t->key ? "1" : "0") + "\n";
            }
        }
        describe(o->first_attached, out, depth + 1);
        // The members of a COMPOSITE are not in its attached list, so they need a walk of their
        // own.
        if (gobj_type(o) == GT_COMPOSITE) {
            describe(gobj_group_first(o, nullptr), out, depth + 1);
        }
    }
}

std::string describe(DrawingRecord* d) {
    std::string s;
    describe(d->objects, s, 0);
    return s;
}

// Every test gets its own temporary directory and starts outside run mode. The upcall tables are
// reset and nothing is installed in them, so a test that needs the script layer has to install it
// itself.
class DrwFile : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        gobj_run_mode = 0;
        gup_reset();
    }
    void TearDown() override {
        gobj_run_mode = 0;
        gup_reset();
    }
    TestTempDir dir{"drwfile"};
};

// The recorded cause of the last load, as "KEY file".
std::string cause() {
    // After a load that worked both parts are empty, and the result is a single blank.
    DrwLoadCause c = drw_load_cause();
    return std::string(c.key) + " " + c.file;
}

// Saves the fixture, checks the header bytes, loads the file, compares the two trees and saves
// again. The byte comparison at the end also covers the class data, which describe does not print.
TEST_F(DrwFile, EveryClassRoundTrip) {
    DrawingRecord* d = drwfix_every_class();
    ASSERT_NE(d, nullptr);
    std::string path = dir.file("every.g");
    ASSERT_EQ(drw_save(d, path.c_str()), 0);

    DrwBytes b = gunzip(path);
    // The offsets below count in the uncompressed data, and this guards the reads inside the
    // 52-byte header.
    ASSERT_GE(b.size(), 52u);
    EXPECT_EQ(std::string((const char*)b.data(), 4), "GOBJ");
    EXPECT_EQ(le16(b, 4), 3);
    EXPECT_EQ(le16(b, 6), 8);
    EXPECT_EQ(le32(b, 8), 100);
    // The fixture sets window_flags to DRW_W_STORED | 0x309; just the bits of DRW_W_STORED reach
    // the file.
    EXPECT_EQ((uint32_t)le32(b, 12), DRW_W_STORED);
    EXPECT_EQ(le32(b, 16), d->object_count);
    EXPECT_EQ(le32(b, 20), 52);
    EXPECT_EQ(le16(b, 24), 1024);
    EXPECT_EQ(le16(b, 26), 768);
    EXPECT_EQ(le16(b, 28), 1);
    EXPECT_EQ(le16(b, 30), 3);
    EXPECT_EQ(le32(b, 32), 4242);
    // The name field runs from byte 36 to 51. EVERYCLASS fills ten of its 16 bytes, so a zero ends
    // the string inside the field.
    EXPECT_EQ(std::string((const char*)b.data() + 36), "EVERYCLASS");
    // The first record follows the header directly and opens with its class name. ROOT was moved
    // to the front of the list by the fixture.
    EXPECT_EQ(std::string((const char*)b.data() + 52), "ROOT");

    DrawingRecord* e = drw_new(nullptr);
    // A stamp of -1 demands none; HeaderChecks has the cases with a demanded stamp.
    ASSERT_EQ(drw_load(e, "dom", path.c_str(), -1), 0);
    EXPECT_EQ(e->object_count, d->object_count);
    // The major number is the high byte and the minor number the low one: 3 and 8 give 0x308.
    EXPECT_EQ(e->version, 0x308);
    EXPECT_EQ(e->stamp, 4242);
    EXPECT_EQ(e->design_width, 1024);
    ASSERT_NE(e->info, nullptr);
    EXPECT_STREQ(e->info->name, "EVERYCLASS");
    EXPECT_EQ(describe(e), describe(d));
    // The member's TVO is read inside the COMPOSITE's record through the
    // class table's TVO procedure, and its entry gathered into the outer ring.
    ObjRecord* comp = e->objects;
    while (comp != nullptr && gobj_type(comp) != GT_COMPOSITE) {
        comp = comp->next;
    }
    ASSERT_NE(comp, nullptr);
    ObjRecord* member = gobj_group_first(comp, nullptr);
    ASSERT_NE(member, nullptr);
    EXPECT_NE(tvo_data(tvo_find_attached(member)), nullptr);
    EXPECT_NE(describe(e).find("tvo inner=value3/text3 owner-local=0"), std::string::npos);

    std::string again = dir.file("again.g");
    ASSERT_EQ(drw_save(e, again.c_str()), 0);
    DrwBytes b2 = gunzip(again);
    EXPECT_EQ(b2.size(), b.size());
    size_t at = 0;
    // Finds the first byte that differs, so that a failure names a position instead of printing
    // two whole buffers. When all bytes agree, at ends at b.size().
    while (at < b.size() && at < b2.size() && b[at] == b2[at]) {
        ++at;
    }
    EXPECT_EQ(at, b.size()) << "first difference at byte " << at;
    drw_free(e);
    drw_free(d);
}

// Loads bytes written to a file; the result code.
int load_bytes(TestTempDir& dir, const DrwBytes& b, DrawingRecord* d, int32_t stamp = -1) {
    // The bytes are written uncompressed, which drw_load accepts as well as gzip. The name is the
    // same on each call, so a later call in a test replaces the earlier file.
    std::string p = dir.file("fixture.g");
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns int.
    EXPECT_TRUE(drwfix_write(p, b));
    return drw_load(d, "dom", p.c_str(), stamp);
}

// Every refusal of a header gives its own cause, with the file read.
TEST_F(DrwFile, HeaderChecks) {
    struct Case {
        const char* what;
        DrwBytes bytes;
        int32_t stamp;
        int result;
        std::string cause; // key of the recorded cause, "" after success
    };
    // The complete cases share one valid LINE record, so a refusal among them comes from the
    // header, or from a count that asks for more than this record.
    DrwBytes one_line;
    drwfix_line(one_line, "#1", 8);
    auto file = [&](DrwBytes h) {
        h.insert(h.end(), one_line.begin(), one_line.end());
        return h;
    };
    // A whole header, from which the short case takes the first 40 bytes. There the file itself
    // ends early, unlike a header whose size field says 40.
    const DrwBytes full = drwfix_header(3, 8, 1);
    // Majors 2 and 3 load, 1 gives -5 and 4 gives -6. The fixture's stamp is 77, so a demand of 77
    // passes and 78 is refused. With a count of 2 the first record is read and the second is not
    // there, which is a record failure and not a header failure.
    std::vector<Case> cases = {
        {"current", file(drwfix_header(3, 8, 1)), -1, 0, ""},
        {"major 2", file(drwfix_header(2, 8, 1)), -1, 0, ""},
        {"count 0", file(drwfix_header(3, 8, 0)), -1, -1, DRW_CAUSE_COUNT},
        {"wrong magic", file(drwfix_header(3, 8, 1, 52, 77, "GOBX")), -1, -1, DRW_CAUSE_MAGIC},
        {"blank magic of a failed save", file(drwfix_header(3, 8, 1, 52, 77, "")), -1, -1,
         DRW_CAUSE_MAGIC},
        {"short header", DrwBytes(full.begin(), full.begin() + 40), -1, -1, DRW_CAUSE_SHORT},
        {"empty file", DrwBytes(), -1, -1, DRW_CAUSE_SHORT},
        {"demanded stamp matches", file(drwfix_header(3, 8, 1)), 77, 0, ""},
        {"demanded stamp differs", file(drwfix_header(3, 8, 1)), 78, -1, DRW_CAUSE_STAMP},
        {"major 4", file(drwfix_header(4, 8, 1)), -1, -6, DRW_CAUSE_VERSION},
        {"major 1", file(drwfix_header(1, 8, 1)), -1, -5, DRW_CAUSE_OLD},
        {"more records than present", file(drwfix_header(3, 8, 2)), -1, -1, DRW_CAUSE_RECORD},
    };
    const std::string path = dir.file("fixture.g");
    for (const Case& c : cases) {
        DrawingRecord* d = drw_new(nullptr);
        // Each case loads into a new drawing, so nothing of an earlier case can show in the
        // result.
        EXPECT_EQ(load_bytes(dir, c.bytes, d, c.stamp), c.result) << c.what;
        EXPECT_EQ(cause(), c.cause.empty() ? std::string(" ") : c.cause + " " + path) << c.what;
        drw_free(d);
    }
    // A file that is not there, and no path at all.
    DrawingRecord* d = drw_new(nullptr);
    const std::string missing = dir.file("missing.g");
    EXPECT_EQ(drw_load(d, "dom", missing.c_str(), -1), -1);
    EXPECT_EQ(cause(), std::string(DRW_CAUSE_OPEN) + " " + missing);
    EXPECT_EQ(drw_load_static(d, "dom", missing.c_str(), -1), -1);
    EXPECT_EQ(cause(), std::string(DRW_CAUSE_OPEN) + " " + missing);
    // Without a path there is no file to name, so the cause has its key and an empty file part.
    EXPECT_EQ(drw_load(d, "dom", nullptr, -1), -1);
    EXPECT_EQ(cause(), std::string(DRW_CAUSE_ARG) + " ");
    drw_free(d);
}

TEST_F(DrwFile, Major4StoresHeaderFieldsFirst) {
    DrawingRecord* d = drw_new(nullptr);
    // The bytes are the header alone, without the record its count announces. The answer is still
    // -6, so the version is refused before any record is read.
    EXPECT_EQ(load_bytes(dir, drwfix_header(4, 8, 1), d), -6);
    EXPECT_EQ(d->design_width, 800);
    EXPECT_EQ(d->design_height, 600);
    // The header fields stay in the drawing after the refusal: 4 and 8 make 0x408, and the size is
    // the fixture's 800 x 600.
    EXPECT_EQ(d->version, 0x408);
    EXPECT_EQ(d->objects, nullptr);
    drw_free(d);
}

TEST_F(DrwFile, HeaderSize40ClearsTheRest) {
    // The size field says 40, but all 52 bytes are in the file and the record still begins at byte
    // 52. The name starts at byte 36, so four of its letters lie below 40.
    DrwBytes b = drwfix_header(3, 8, 1, 40, 77, "GOBJ", "ABCDEFGHIJKLMNO");
    drwfix_line(b, "#1", 8);
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(load_bytes(dir, b, d), 0);
    ASSERT_NE(d->info, nullptr);
    EXPECT_STREQ(d->info->name, "ABCD"); // bytes 40..51 count as zero
    EXPECT_EQ(d->object_count, 1);
    drw_free(d);
}

TEST_F(DrwFile, Minor4OldObjectHeader) {
    DrwBytes b = drwfix_header(3, 4, 2);
    // 0x8010 without 0x10 leaves 0x8000. Bit 0x10 is the template flag, which would announce an
    // attached TVO that this record does not have.
    drwfix_line(b, "#1500", 4, 0x8010 & ~0x10u);
    drwfix_line(b, "plain", 4, 0x1);
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(load_bytes(dir, b, d), 0);
    ObjRecord* a = d->objects;
    ASSERT_NE(a, nullptr);
    // The old object header stores no name, so the loader makes one from the id: "#1500" becomes
    // "h1500", while "plain", without a '#', is taken as it is.
    EXPECT_STREQ(a->name, "h1500");
    EXPECT_STREQ(a->id, "#1500");
    EXPECT_EQ(a->flags, 0xFFFF8000u); // sign-extended
    // The number in "#1500" is above the starting value of 1000, so it becomes the drawing's last
    // object number.
    EXPECT_EQ(d->last_object_number, 1500);
    ASSERT_NE(a->next, nullptr);
    EXPECT_STREQ(a->next->name, "plain");
    EXPECT_EQ(a->next->flags, 1u);
    drw_free(d);
}

TEST_F(DrwFile, Minor2TvoWithoutLengthPrefixes) {
    DrwBytes b = drwfix_header(3, 2, 1);
    // In minor 2 neither the LINE's data, nor the TVO's head, nor its entries have a length word
    // in front. A reader that expected one would take the first data bytes for a length.
    drwfix_line_with_tvo(b, "#1", 2, {"alpha", "beta"});
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(load_bytes(dir, b, d), 0);
    ObjRecord* tvo = tvo_find_attached(d->objects);
    ASSERT_NE(tvo, nullptr);
    TvoData* t = tvo_data(tvo);
    // The ring's head is not counted, and ring_size has to agree with the entries found by walking
    // the ring.
    EXPECT_EQ(tvo_count(t->ring), 2);
    EXPECT_EQ(t->ring_size, 2);
    // Entry positions count from 0, so 1 is the second entry, "beta".
    EXPECT_STREQ(tvo_entry_at(t->ring, 1)->name, "beta");
    EXPECT_STREQ(tvo_entry_at(t->ring, 1)->value, "v_beta");
    drw_free(d);
}

TEST_F(DrwFile, UnknownClassDroppedAndCountKept) {
    DrwBytes b = drwfix_header(3, 8, 3);
    drwfix_line(b, "#1", 8);
    // The record is read through the DUMMY class, which has to skip both length-prefixed blocks,
    // the second of them empty. If it skipped too little or too much, the LINE after it would be
    // read from the wrong place.
    drwfix_unknown(b, "#2", 8);
    drwfix_line(b, "#3", 8, 0, 0x85);
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(load_bytes(dir, b, d), 0);
    EXPECT_EQ(d->object_count, 2); // the records kept, not the header's count
    ASSERT_NE(d->objects, nullptr);
    ASSERT_NE(d->objects->next, nullptr);
    EXPECT_STREQ(d->objects->next->id, "#3");
    // The colours lose their 0x80 bit on reading: 0x85 gives 5, 0x82 gives 2 and 0x90 gives 0x10.
    EXPECT_EQ(d->objects->next->fill.colour, 5u);     // 0x85 masked
    EXPECT_EQ(d->objects->next->fill.background, 2u); // 0x82 masked
    EXPECT_EQ(d->objects->next->line.colour, 0x10);   // 0x90 masked
    drw_free(d);
}

TEST_F(DrwFile, LastObjectNumberAndUnnamedFlag) {
    struct Case {
        const char* id;
        int run_mode;
        int32_t last;
        int unnamed;
    };
    // Outside run mode "#1500" raises the last number from 1000, "#900" is below it and changes
    // nothing, and an empty id sets the unnamed flag. In run mode neither the number nor the flag
    // is touched.
    const Case cases[] = {
        {"#1500", 0, 1500, 0}, {"#900", 0, 1000, 0}, {"", 0, 1000, 1},
        {"#1500", 1, 1000, 0}, {"", 1, 1000, 0},
    };
    for (const Case& c : cases) {
        DrwBytes b = drwfix_header(3, 8, 1);
        drwfix_line(b, c.id, 8);
        DrawingRecord* d = drw_new(nullptr);
        // Run mode is on for the load alone and goes off before the checks and the free.
        gobj_run_mode = c.run_mode;
        EXPECT_EQ(load_bytes(dir, b, d), 0) << c.id;
        gobj_run_mode = 0;
        EXPECT_EQ(d->last_object_number, c.last) << c.id << " run " << c.run_mode;
        EXPECT_EQ((d->flags & DRW_F_UNNAMED) != 0, c.unnamed != 0) << c.id;
        drw_free(d);
    }
}

TEST_F(DrwFile, RunModeRefusals) {
    struct Case {
        uint32_t flags;
        int load;
        int load_static;
        const char* cause; // of the drw_load
    };
    // The flag word is the header's. 0x2000 is refused by both loaders with -4, whereas 0x80 stops
    // drw_load with -7 and lets drw_load_static through.
    const Case cases[] = {{0x2000, -4, -4, DRW_CAUSE_UNRESOLVED},
                          {0x80, -7, 0, DRW_CAUSE_SCRIPT_FLAG},
                          {0, 0, 0, ""}};
    for (const Case& c : cases) {
        DrwBytes b = drwfix_header(3, 8, 1, 52, 77, "GOBJ", "N", c.flags);
        drwfix_line(b, "#1", 8);
        std::string p = dir.file("run.g");
        ASSERT_TRUE(drwfix_write(p, b));
        gobj_run_mode = 1;
        DrawingRecord* d = drw_new(nullptr);
        EXPECT_EQ(drw_load(d, "dom", p.c_str(), -1), c.load) << c.flags;
        // The cause is checked before the static load, which records a cause of its own. That is
        // why the table has one for drw_load only.
        EXPECT_STREQ(drw_load_cause().key, c.cause) << c.flags;
        EXPECT_EQ(drw_load_static(d, "dom", p.c_str(), -1), c.load_static) << c.flags;
        gobj_run_mode = 0;
        drw_free(d);
    }
}

TEST_F(DrwFile, TruncatedFileKeepsObjectsRead) {
    DrwBytes b = drwfix_header(3, 8, 3);
    drwfix_line(b, "#1", 8);
    drwfix_line(b, "#2", 8);
    drwfix_line(b, "#3", 8);
    // The cut takes the last five bytes of the third LINE's class data, so its header is complete
    // but its last numbers are not.
    b.resize(b.size() - 5);
    DrawingRecord* d = drw_new(nullptr);
    EXPECT_EQ(load_bytes(dir, b, d), -1);
    // The load fails, but the two objects read before the cut stay in the drawing and the count
    // says 2, not the header's 3.
    EXPECT_EQ(d->object_count, 2);
    drw_free(d);
}

TEST_F(DrwFile, DeepNestingIsRefused) {
    DrwBytes b = drwfix_header(3, 8, 1);
    // Builds a chain and not a list: each LINE announces one attached object, and the record that
    // follows is that object. The chain is GOBJ_MAX_NESTING + 10 levels deep.
    for (int i = 0; i < GOBJ_MAX_NESTING + 10; ++i) {
        drwfix_obj_header(b, "LINE", "#1", GOBJ_F_DYNAMIC, 8);
        drwfix_put32(b, 1);
        drwfix_put32(b, 16);
        for (int v : {1, 2, 3, 4}) {
            drwfix_put32(b, v);
        }
    }
    DrawingRecord* d = drw_new(nullptr);
    EXPECT_EQ(load_bytes(dir, b, d), -1);
    drw_free(d);
}

// A LINE procedure that refuses to write its class data.
int refuse_write(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    // 0 is the answer for failure. The other messages go on to line_proc, so the object behaves as
    // a LINE in everything but writing.
    return msg == GOM_WRITE ? 0 : line_proc(d, o, msg, arg);
}

TEST_F(DrwFile, FailedSaveKeepsTheTarget) {
    std::string p = dir.file("keep.g");
    DrwBytes old = drwfix_header(3, 8, 1);
    drwfix_line(old, "#1", 8);
    ASSERT_TRUE(drwfix_write(p, old));
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* a = drwfix_make(d, "LINE", 1);
    ObjRecord* bad = drwfix_make(d, "LINE", 2);
    // The procedure is replaced on this one object after its creation. It stands second in the
    // list, so the save fails when the first LINE has already been written.
    bad->proc = refuse_write;
    gobj_append(&d->objects, a);
    gobj_append(&d->objects, bad);
    EXPECT_EQ(drw_save(d, p.c_str()), -1);
    // The target still holds its old bytes, so a save may not write into it before all the records
    // are done.
    EXPECT_EQ(gunzip(p), old);
    // No temporary file is left behind.
    EXPECT_EQ(test_list_dir(dir.path()), std::vector<std::string>{"keep.g"});
    drw_free(d);
}

TEST_F(DrwFile, EmptyDrawingIsNotSaved) {
    std::string p = dir.file("empty.g");
    DrwBytes old = drwfix_header(3, 8, 1);
    drwfix_line(old, "#1", 8);
    ASSERT_TRUE(drwfix_write(p, old));
    DrawingRecord* d = drw_new(nullptr);
    // A file with a count of 0 would be refused on loading, so the save refuses it first and
    // leaves the existing file alone.
    EXPECT_EQ(drw_save(d, p.c_str()), -1);
    EXPECT_EQ(gunzip(p), old);
    drw_free(d);
}

TEST_F(DrwFile, AttachedListWrittenByItsLength) {
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* owner = drwfix_make(d, "BOX", 1);
    ObjRecord* plain = drwfix_make(d, "BOX", 2);
    drwfix_attach(owner, drwfix_make(d, "PAINT", 3));
    // Had 5 been written, the loader would look for four more attached records and take the next
    // object's bytes for them. The save counts the list instead and also corrects the field in
    // memory, so it reads 1 afterwards.
    owner->attached_count = 5; // disagrees with the list
    drwfix_attach(plain, drwfix_make(d, "PAINT", 4));
    // drwfix_attach set GOBJ_F_DYNAMIC, and clearing the flags takes it away again. The PAINT is
    // still in the list in memory but does not reach the file.
    plain->flags = 0; // no flag of the mask: stored without attached objects
    gobj_append(&d->objects, owner);
    gobj_append(&d->objects, plain);
    std::string p = dir.file("att.g");
    ASSERT_EQ(drw_save(d, p.c_str()), 0);
    EXPECT_EQ(owner->attached_count, 1);
    DrawingRecord* e = drw_new(nullptr);
    ASSERT_EQ(drw_load(e, "dom", p.c_str(), -1), 0);
    ASSERT_NE(e->objects, nullptr);
    EXPECT_EQ(e->objects->attached_count, 1);
    ASSERT_NE(e->objects->first_attached, nullptr);
    EXPECT_EQ(gobj_type(e->objects->first_attached), GT_PAINT);
    ASSERT_NE(e->objects->next, nullptr);
    EXPECT_EQ(e->objects->next->first_attached, nullptr);
    drw_free(e);
    drw_free(d);
}

// RTGSCREEN has no class data: its record is the class name and the object
// header, nothing after them, and it is read back that way in every version.
TEST_F(DrwFile, ScreenRecordIsItsHeaderAlone) {
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* owner = drwfix_make(d, "BOX", 1);
    drwfix_attach(owner, drwfix_make(d, "RTGSCREEN", 2));
    gobj_append(&d->objects, owner);
    std::string p = dir.file("screen.g");
    ASSERT_EQ(drw_save(d, p.c_str()), 0);
    DrwBytes b = gunzip(p);
    ASSERT_GE(b.size(), 116u);
    size_t at = b.size() - 116; // the last record of the file
    // Compares the whole 16-byte field: nine letters and seven zeros of padding.
    EXPECT_EQ(std::string((const char*)b.data() + at, 16),
              std::string("RTGSCREEN", 9) + std::string(7, '\0'));
    EXPECT_EQ(std::string((const char*)b.data() + at + 16), "#2");
    drw_free(d);

    // The three minors cover the three layouts: 2 has the old object header and no length words, 4
    // the old header with length words, 8 the current header with length words.
    for (int minor : {2, 4, 8}) {
        DrwBytes f = drwfix_header(3, minor, 2);
        drwfix_obj_header(f, "LINE", "#1", GOBJ_F_DYNAMIC, minor);
        drwfix_put32(f, 1); // attached count
        if (minor > 2) {
            drwfix_put32(f, 16);
        }
        for (int v : {1, 2, 3, 4}) {
            drwfix_put32(f, v);
        }
        drwfix_obj_header(f, "RTGSCREEN", "#2", 0, minor);
        // The LINE behind the screen record shows where reading went on. If the reader wanted a
        // length word for RTGSCREEN, it would take the first bytes of this record for it, and "#3"
        // would not be found.
        drwfix_line(f, "#3", minor);
        DrawingRecord* e = drw_new(nullptr);
        ASSERT_EQ(load_bytes(dir, f, e), 0) << "minor " << minor;
        ASSERT_NE(e->objects, nullptr);
        ASSERT_NE(e->objects->first_attached, nullptr);
        EXPECT_EQ(gobj_type(e->objects->first_attached), GT_RTGSCREEN) << "minor " << minor;
        ASSERT_NE(e->objects->next, nullptr) << "minor " << minor;
        EXPECT_STREQ(e->objects->next->id, "#3");
        drw_free(e);
    }
}

TEST_F(DrwFile, LoadStaticDropsAttachedObjects) {
    DrwBytes b = drwfix_header(3, 8, 1);
    drwfix_line_with_tvo(b, "#1", 8, {"x"});
    DrawingRecord* d = drw_new(nullptr);
    std::string p = dir.file("static.g");
    ASSERT_TRUE(drwfix_write(p, b));
    ASSERT_EQ(drw_load_static(d, "dom", p.c_str(), -1), 0);
    ASSERT_NE(d->objects, nullptr);
    EXPECT_EQ(d->objects->first_attached, nullptr);
    // The count has to drop with the list, or a later walk would expect an object that is no
    // longer attached.
    EXPECT_EQ(d->objects->attached_count, 0);
    drw_free(d);
}

// A library source goes to the script layer's reader: without script
// support it cannot be read, a run-time host never reads one, and the
// reader's refusal is the load's.
TEST_F(DrwFile, LibrarySourceGoesToTheScriptLayer) {
    // The file is never created. What happens depends on the program kind and on the script
    // layer's answer, not on the file's content.
    const std::string lib = dir.file("lib.tss");
    struct Case {
        const char* what;
        bool installed;   // the test host's records are installed
        int program_kind; // host_program_kind
        long answer;      // scr.open_library's answer
        int result;
        const char* cause;
        int reads; // calls of scr.open_library
    } cases[] = {
        {"no script layer", false, 2, 0, -1, DRW_CAUSE_LIBRARY, 0},
        {"read", true, 2, 0, 0, "", 1},
        {"reader refuses", true, 2, 3, -1, DRW_CAUSE_LIBRARY, 1},
        {"run-time host", true, 0, 0, -1, DRW_CAUSE_LIB_RUNTIME, 0},
    };
    for (const Case& c : cases) {
        // Takes out the records that the previous case installed, so the case without a script
        // layer really runs without one.
        gup_reset();
        testhost_reset();
        if (c.installed)
            ASSERT_EQ(testhost_install_upcalls(), GUP_OK);
        testhost_set_default("host_program_kind", c.program_kind);
        testhost_set_default("scr.open_library", c.answer);
        DrawingRecord* d = drw_new(nullptr);
        EXPECT_EQ(drw_load(d, "dom", lib.c_str(), -1), c.result) << c.what;
        // An empty cause stands for success, for which cause() gives a single blank.
        EXPECT_EQ(cause(), *c.cause ? std::string(c.cause) + " " + lib : " ") << c.what;
        // The run-time host is refused before the reader is asked, so the count is 0 there
        // although the reader is installed.
        EXPECT_EQ(testhost_count("scr.open_library"), c.reads) << c.what;
        if (c.reads)
            EXPECT_EQ(testhost_last("scr.open_library").args,
                      (std::vector<std::string>{"ptr", "dom", lib}))
                << c.what;
        drw_free(d);
    }
}

void touch(const std::string& p, time_t t) {
    // One byte is enough, since the copying functions take the file as it is and do not read it as
    // a drawing. ASSERT works here because the function returns nothing, but a failure leaves only
    // touch and not the test that called it.
    ASSERT_TRUE(drwfix_write(p, DrwBytes{'x'}));
    struct utimbuf u = {t, t};
    ASSERT_EQ(utime(p.c_str(), &u), 0);
}

TEST_F(DrwFile, RunTimeCopies) {
    std::string g = dir.file("pic.g");
    touch(g, 1000000);
    touch(dir.file("pic.gc"), 2000000);
    // Without any copies the answer is -1, the same as for copies that are out of date.
    EXPECT_EQ(drw_copies_current(g.c_str()), -1);
    ASSERT_EQ(drw_make_copies(g.c_str()), 0);
    EXPECT_TRUE(drw_file_exists(dir.file("pic.go").c_str()));
    EXPECT_FALSE(drw_file_exists(dir.file("pic.gso").c_str())); // no "gs" companion
    EXPECT_TRUE(drw_file_exists(dir.file("pic.gco").c_str()));
    // A copy's name is the source's name with an "o" added: pic.g gives pic.go and pic.gc gives
    // pic.gco. A missing companion needs no copy, so the absent pic.gso does not count as out of
    // date.
    EXPECT_EQ(drw_copies_current(g.c_str()), 0);
    int64_t t = 0;
    EXPECT_EQ(drw_file_time(dir.file("pic.gco").c_str(), &t), 0);
    // The copy carries the time of its source, here that of pic.gc, and not the time of copying.
    EXPECT_EQ(t, 2000000);
    // One second of difference from the copy's time is enough to make the copies out of date.
    touch(g, 1000001);
    EXPECT_EQ(drw_copies_current(g.c_str()), -1);
    ASSERT_EQ(drw_make_copies(g.c_str()), 0); // the old copies go first
    EXPECT_EQ(drw_copies_current(g.c_str()), 0);
    ASSERT_EQ(drw_remove_copies(g.c_str()), 0);
    EXPECT_FALSE(drw_file_exists(dir.file("pic.go").c_str()));
    EXPECT_EQ(drw_make_copies(dir.file("pic.txt").c_str()), -1);
    EXPECT_EQ(drw_make_copies(dir.file("lib.tss").c_str()), -1);            // both files required
    // The last argument says whether an existing target is refused: 1 fails because pic.gc is
    // there, 0 replaces it.
    EXPECT_EQ(drw_copy_file(g.c_str(), dir.file("pic.gc").c_str(), 1), -1); // exists
    EXPECT_EQ(drw_copy_file(g.c_str(), dir.file("pic.gc").c_str(), 0), 0);
}

// The host is asked once per load which copy to read, and the cause names
// the file that was tried.
TEST_F(DrwFile, RunTimeHostReadsThePublishedCopy) {
    DrwBytes b = drwfix_header(3, 8, 1);
    drwfix_line(b, "#1", 8);
    std::string g = dir.file("rt.g");
    // At first only rt.go exists, so a load asked for rt.g can succeed by no other way than
    // through the copy. The bytes are a valid drawing with one LINE.
    ASSERT_TRUE(drwfix_write(dir.file("rt.go"), b));
    struct utimbuf u = {3000000, 3000000};
    ASSERT_EQ(utime(dir.file("rt.go").c_str(), &u), 0);
    testhost_set_default("host_program_kind", 0);
    DrawingRecord* d = drw_new(nullptr);
    EXPECT_EQ(drw_load(d, "dom", g.c_str(), -1), 0);
    EXPECT_EQ(testhost_count("host_program_kind"), 1);
    EXPECT_EQ(d->file_time, 3000000); // the time of the copy read
    // With this switch on, the run-time host reads the source name as given. It is a global and
    // goes back to 0 below, so that later loads use the copies again.
    drw_use_source_files = 1;
    EXPECT_EQ(drw_load(d, "dom", g.c_str(), -1), -1); // rt.g itself does not exist
    EXPECT_EQ(cause(), std::string(DRW_CAUSE_OPEN) + " " + g);
    drw_use_source_files = 0;
    ASSERT_EQ(unlink(dir.file("rt.go").c_str()), 0);
    // Now it is the other way round: the source exists and the copy does not. The load must fail
    // and not fall back on the source.
    ASSERT_TRUE(drwfix_write(g, b));
    // Empties the call log, so the count of 1 below belongs to this last load alone.
    testhost_reset();
    testhost_set_default("host_program_kind", 0);
    EXPECT_EQ(drw_load(d, "dom", g.c_str(), -1), -1); // the copy is gone: rt.g is not read
    EXPECT_EQ(cause(), std::string(DRW_CAUSE_OPEN) + " " + dir.file("rt.go"));
    EXPECT_EQ(testhost_count("host_program_kind"), 1);
    drw_free(d);
}

// ---------------------------------------------------------------------------
// The load's tag subscription table, reached by class procedures through the
// drawing being loaded.  The scripted-object class is the one whose
// procedure a test can give (through the script layer's record); its read
// subscribes a tag of the simulated database.

enum : uint16_t { kAnalogTable = 21 };

// The class procedure and the value callback are plain functions without a pointer to the test, so
// they leave what they saw in the global "seen". A painted_at_delivery of -1 means that no
// delivery looked at a drawing.
struct LoadSeen {
    int reads_with_table = 0;     // message-10 calls that found drawing->load_tags
    int deliveries = 0;           // change callbacks
    int16_t value = 0;            // the value delivered
    int painted_at_delivery = -1; // the drawing's painted flag during the delivery
    DrawingRecord* drawing = nullptr;
};
LoadSeen seen;

void on_value(TagSubEntry*, RtValueBlock* v, int, uint32_t*) {
    seen.deliveries++;
    seen.value = v->i16;
    // Keeps the masked bit itself: 0 when the flag is off, the flag's own value when it is on.
    seen.painted_at_delivery = seen.drawing ? (seen.drawing->flags & DRW_F_PAINTED) : -1;
}

// In place of the script layer's TSO procedure. Reading and subscribing happen in the same
// message, so the subscription is made while the load is still going on.
int subscribing_tso(DrawingRecord* d, ObjRecord*, int16_t msg, void*) {
    switch (msg) {
    case GOM_READ: {
        // Without the table the read fails, and the load fails with it.
        if (d == nullptr || d->load_tags == nullptr)
            return 0;
        seen.reads_with_table++;
        TagId tag = tagid_make(kAnalogTable, 1);
        TagSubscriber* sub = nullptr;
        // The comparison turns the result into the message's answer: 1 when the subscription was
        // made, 0 when it was not.
        return tsub_subscribe(d->load_tags, &tag, on_value, &sub) == TSUB_OK;
    }
    // Creating and destroying must answer 1 although there is nothing to do, because the loader
    // needs the object and frees it later.
    case GOM_CREATE:
    case GOM_DESTROY:
        return 1;
    default:
        return 0;
    }
}

class DrwLoadTags : public DrwFile {
protected:
    void SetUp() override {
        // The base goes first, since its gup_reset would take out the records installed below.
        DrwFile::SetUp();
        qvk_sim_start();
        ASSERT_EQ(qvk_sim_add_table(kAnalogTable, QVK_ANALOG, 2), 0);
        seen = LoadSeen();
        ASSERT_EQ(testhost_install_upcalls(), GUP_OK);
        // Starts from the test host's own script calls and replaces just the TSO procedure, so the
        // other script hooks are still recorded.
        GupScriptCalls script = testhost_script_calls();
        script.tso_proc = subscribing_tso;
        ASSERT_EQ(gup_install_script(&script, nullptr), GUP_OK);
        RtValueBlock v{};
        v.i16 = 4321;
        // This is the value that the read after the load finds for the subscribed tag: row 1 of
        // the analog table, 4321.
        testhost_set_rt_value(tagid_make(kAnalogTable, 1), QVK_ANALOG, v);
        testhost_set_default("host_rt_read_anim", 0);
        DrwBytes b = drwfix_header(3, 8, 2);
        drwfix_line(b, "#1", 8);
        // The TSO record ends with its object header, because subscribing_tso takes no class data
        // from the file.
        drwfix_obj_header(b, "TSO", "#2", 0, 8);
        path = dir.file("tags.g");
        ASSERT_TRUE(drwfix_write(path, b));
    }
    void TearDown() override {
        // The simulated database stops before the base resets the upcalls, the reverse of the
        // set-up.
        qvk_sim_stop();
        DrwFile::TearDown();
    }
    std::string path;
};

TEST_F(DrwLoadTags, AClassProcedureThatSubscribesDuringALoadGetsItsValue) {
    DrawingRecord* d = drw_new(nullptr);
    // The flag is set beforehand, so the test can tell that the load takes it off for the delivery
    // and puts it back.
    d->flags |= DRW_F_PAINTED;
    seen.drawing = d;
    ASSERT_EQ(drw_load(d, "dom", path.c_str(), -1), 0) << cause();
    EXPECT_EQ(seen.reads_with_table, 1);
    EXPECT_EQ(seen.deliveries, 1);
    EXPECT_EQ(seen.value, 4321);
    EXPECT_EQ(seen.painted_at_delivery, 0); // delivered with the painted flag off
    EXPECT_TRUE(d->flags & DRW_F_PAINTED);  // and back on after it
    EXPECT_EQ(d->load_tags, nullptr);       // freed with the load
    // One read of the database serves the whole load.
    EXPECT_EQ(testhost_count("host_rt_read_anim"), 1);
    // The values come after the scripts were checked.
    std::vector<std::string> order;
    for (const TestHostCall& c : testhost_calls())
        if (c.hook == "scr.check_scripts" || c.hook == "host_rt_read_anim")
            order.push_back(c.hook);
    EXPECT_EQ(order, (std::vector<std::string>{"scr.check_scripts", "host_rt_read_anim"}));
    // A static load delivers too.
    seen = LoadSeen();
    // The reset above also cleared the drawing pointer, and without it the callback could not look
    // at the painted flag.
    seen.drawing = d;
    ASSERT_EQ(drw_load_static(d, "dom", path.c_str(), -1), 0);
    EXPECT_EQ(seen.deliveries, 1);
    EXPECT_EQ(d->load_tags, nullptr);
    drw_free(d);
}

TEST_F(DrwLoadTags, AFailedScriptCheckDeliversNothing) {
    // An answer other than 0 fails the check. By then the records have been read and the tag is
    // subscribed, but the database is not asked, no value is delivered, and the table is freed all
    // the same.
    testhost_set_default("scr.check_scripts", 1);
    DrawingRecord* d = drw_new(nullptr);
    EXPECT_EQ(drw_load(d, "dom", path.c_str(), -1), -1);
    EXPECT_EQ(cause(), std::string(DRW_CAUSE_SCRIPTS) + " " + path);
    EXPECT_EQ(seen.reads_with_table, 1);
    EXPECT_EQ(seen.deliveries, 0);
    EXPECT_EQ(testhost_count("host_rt_read_anim"), 0);
    EXPECT_EQ(d->load_tags, nullptr);
    drw_free(d);
}

TEST_F(DrwLoadTags, RunModeActivatesTheScriptsAfterTheLoad) {
    // Run mode has to be on before the load, since it is the load itself that sends the
    // activation.
    gobj_run_mode = 1;
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(drw_load(d, "dom", path.c_str(), -1), 0) << cause();
    ASSERT_EQ(testhost_count("scr.send_to_scripts"), 1);
    // The message goes out once for the whole drawing: the first argument is a pointer, the third
    // the message number, and the second and fourth are null.
    EXPECT_EQ(testhost_last("scr.send_to_scripts").args,
              (std::vector<std::string>{"ptr", "null", std::to_string(GOM_TSO_ACTIVATE), "null"}));
    EXPECT_EQ(testhost_count("rt.runtime_screen"), 1);
    gobj_run_mode = 0;
    drw_free(d);
}

} // namespace

namespace {

// Writes the fixture files as seeds of the drawing-file fuzz target:
//   QV_SEED_DIR=<dir> test_graphics_drwfile --gtest_also_run_disabled_tests
//       --gtest_filter='*WriteFuzzSeeds'
TEST(DrwFileSeeds, DISABLED_WriteFuzzSeeds) {
    const char* dir = std::getenv("QV_SEED_DIR");
    // Without the variable the test stops here, before anything is written. The directory must
    // already exist, because drwfix_write only opens files in it.
    ASSERT_NE(dir, nullptr);
    std::string d = dir;
    DrawingRecord* every = drwfix_every_class();
    ASSERT_EQ(drw_save(every, (d + "/every_class.g").c_str()), 0);
    drw_free(every);
    DrwBytes b = drwfix_header(3, 4, 2);
    // The layouts follow the tests above, so the seeds lead into the reader's separate paths: the
    // old object header, records without length words, the DUMMY class and the short header size.
    drwfix_line(b, "#1500", 4, 0x8000);
    drwfix_line(b, "x", 4, 1);
    ASSERT_TRUE(drwfix_write(d + "/minor4.g", b));
    b = drwfix_header(3, 2, 1);
    drwfix_line_with_tvo(b, "#1", 2, {"a", "b"});
    ASSERT_TRUE(drwfix_write(d + "/minor2_tvo.g", b));
    b = drwfix_header(3, 8, 2);
    drwfix_unknown(b, "#1", 8);
    drwfix_line_with_tvo(b, "#2", 8, {"c"});
    ASSERT_TRUE(drwfix_write(d + "/unknown_class.g", b));
    b = drwfix_header(3, 8, 1, 40);
    drwfix_line(b, "#1", 8);
    ASSERT_TRUE(drwfix_write(d + "/header40.g", b));
    // These last two are headers without records, enough for files that are refused by their
    // version or their count.
    ASSERT_TRUE(drwfix_write(d + "/major4.g", drwfix_header(4, 8, 1)));
    ASSERT_TRUE(drwfix_write(d + "/count0.g", drwfix_header(3, 8, 0)));
}

} // namespace
