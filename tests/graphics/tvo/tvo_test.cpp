// Tests of template-variable lists: rings, gathering, stored form,
// attributes, copies and export.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "base/gfs.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Drives template-variable lists through raw ring calls, the class procedure, cloning and export,
// and checks the results. Group supplies the usual fixture: a composite and its member, each with
// a TVO, which most tests then join with tvo_merge_subtree. After that call the entries sit in the
// outer ring, and each entry's owner field, holding the key of its TVO, decides which TVO saves,
// counts, copies or exports it. The helpers stored and exported capture output so that tests can
// compare bytes and text.
ObjRecord* make(const char* cls) {
    ObjRecord* o = gobj_create(nullptr, cls);
    EXPECT_NE(o, nullptr);
    if (std::strcmp(cls, "TVO") == 0) {
        // The class table's procedure gives every TVO its entry ring.
        EXPECT_NE(tvo_data(o)->ring, nullptr);
    }
    return o;
}

// Parent link, list, count and flag 0x10 are set together, so that the owner's attached list and
// its count agree.
void attach(ObjRecord* owner, ObjRecord* a) {
    a->parent = owner;
    gobj_append(&owner->first_attached, a);
    owner->attached_count++;
    owner->flags |= 0x10;
}

// A COMPOSITE (with a TVO of its own unless bare) holding a LINE member
// with a TVO.
struct Group {
    ObjRecord* comp;
    ObjRecord* member;
    ObjRecord* outer; // null when bare
    ObjRecord* inner;
    // The composite's member list is built by hand, so count must stay 1 for the single member. A
    // bare group leaves outer null and has no o1 or o2, only the member's i1.
    explicit Group(bool bare = false) {
        comp = make("COMPOSITE");
        member = make("LINE");
        CompositeData* cd = (CompositeData*)gobj_data(comp);
        cd->first = member;
        cd->count = 1;
        member->parent = comp;
        outer = bare ? nullptr : make("TVO");
        inner = make("TVO");
        if (outer != nullptr) {
            attach(comp, outer);
            tvo_add(outer, "o1", "v1", "t1", 0);
            tvo_add(outer, "o2", "v2", "t2", 0);
        }
        attach(member, inner);
        tvo_add(inner, "i1", "v3", "t3", 0);
    }
    // Only the composite is destroyed here; the member and both TVOs hang from it, and tests must
    // not destroy them separately.
    ~Group() { gobj_destroy(nullptr, comp); }
};

// Writes a TVO's class data and returns the bytes.
std::vector<uint8_t> stored(ObjRecord* tvo) {
    TestTempDir dir("tvo");
    std::string path = dir.file("stored");
    GfsFile* f = gfs_open(path.c_str(), "wb");
    EXPECT_EQ(tvo_class_proc(nullptr, tvo, GOM_WRITE, f), 1);
    // The file has to be closed before it is opened again below, or buffered bytes could be absent
    // from what is read.
    EXPECT_EQ(gfs_close(f), 0);
    std::vector<uint8_t> out;
    // zlib's gzopen reads compressed and plain files alike, so the result is the uncompressed
    // bytes in either case.
    gzFile g = gzopen(path.c_str(), "rb");
    uint8_t buf[4096];
    int n;
    while ((n = gzread(g, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    gzclose(g);
    return out;
}

// Skips a 4-byte prefix and a 90-byte header, then steps by 134 bytes: a 4-byte prefix and a
// 130-byte entry that begins with its name. With two entries the steps start at 94 and 228, so the
// names are read at 98 and 232. An incomplete last entry is not read.
std::vector<std::string> stored_names(const std::vector<uint8_t>& b) {
    std::vector<std::string> names;
    for (size_t at = 4 + 90; at + 4 + 130 <= b.size(); at += 4 + 130) {
        names.push_back((const char*)b.data() + at + 4);
    }
    return names;
}

TEST(TvoRing, LinksAndCounts) {
    TvoEntry* h = tvo_ring_new();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tvo_count(h), 0);
    // The head is not an entry: an empty ring counts 0 and has no next entry, while a null ring
    // counts -1 in the two calls below.
    EXPECT_EQ(tvo_entry_next(h), nullptr);
    EXPECT_EQ(tvo_count_owned(nullptr, 1), -1);
    EXPECT_EQ(tvo_count_unmarked(nullptr), -1);
    TvoEntry* other = tvo_ring_new();
    for (int i = 0; i < 3; ++i) {
        TvoEntry* e = (TvoEntry*)calloc(1, sizeof(TvoEntry));
        std::snprintf(e->name, sizeof e->name, "e%d", i);
        e->owner = i == 1 ? 7 : 8;
        e->flags = i == 2 ? TVO_E_MERGED : 0;
        // Inserting before the head appends. Here e0 goes to h, and e1 and e2 go to other; e1
        // alone has owner 7 and e2 alone is marked merged.
        tvo_entry_insert_before(i == 0 ? h : other, e);
    }
    EXPECT_EQ(tvo_count(other), 2);
    // The splice moves the entries behind those of h, giving e0, e1, e2, and leaves other as an
    // empty ring whose head must still be freed.
    tvo_ring_splice(h, other);
    EXPECT_EQ(tvo_count(other), 0);
    EXPECT_EQ(tvo_count(h), 3);
    EXPECT_EQ(tvo_count_owned(h, 7), 1);
    EXPECT_EQ(tvo_count_unmarked(h), 2);
    EXPECT_STREQ(tvo_entry_at(h, 2)->name, "e2");
    EXPECT_EQ(tvo_entry_at(h, 3), nullptr);
    EXPECT_EQ(tvo_entry_next_owned(h, 7), tvo_entry_at(h, 1));
    // Going back from the head, the merged e2 is passed over and e1 is the first unmarked entry.
    EXPECT_EQ(tvo_entry_prev_unmarked(h), tvo_entry_at(h, 1));
    tvo_entry_free(h); // a head is left alone
    EXPECT_EQ(tvo_count(h), 3);
    // Each round starts again from the head because the entry just visited has been freed. The
    // loop ends when the ring is empty.
    for (TvoEntry* e = tvo_entry_next(h); e != nullptr; e = tvo_entry_next(h)) {
        tvo_entry_unlink(e);
        free(e);
    }
    tvo_ring_free(h);
    tvo_ring_free(other);
}

TEST(TvoKeys, SuccessiveTvosGetSuccessiveKeys) {
    ObjRecord* a = make("TVO");
    ObjRecord* b = make("TVO");
    EXPECT_GT(tvo_data(a)->key, 10000);
    // The second key is compared with the first and not with a fixed number, since TVOs made by
    // earlier tests in the same process also use up keys.
    EXPECT_EQ(tvo_data(b)->key, tvo_data(a)->key + 1);
    gobj_destroy(nullptr, a);
    gobj_destroy(nullptr, b);
}

TEST(TvoMerge, GroupGathersAndSavesByOwner) {
    Group g;
    tvo_merge_subtree(g.comp);
    TvoData* outer = tvo_data(g.outer);
    TvoData* inner = tvo_data(g.inner);
    // The count is o1 and o2 plus the member's i1, which has moved here and left the inner ring
    // empty.
    EXPECT_EQ(tvo_count(outer->ring), 3);
    EXPECT_EQ(outer->ring_size, 3);
    EXPECT_EQ(inner->flags & TVO_F_MERGED, TVO_F_MERGED);
    EXPECT_EQ(tvo_count(inner->ring), 0);
    // Saving filters by owner: i1 is left out of the outer TVO's bytes although it is in that
    // ring, and the inner TVO still writes it although its own ring is empty.
    EXPECT_EQ(stored_names(stored(g.outer)), (std::vector<std::string>{"o1", "o2"}));
    EXPECT_EQ(stored_names(stored(g.inner)), (std::vector<std::string>{"i1"}));
    EXPECT_EQ(tvo_get_entry_count(g.inner), 1);
}

TEST(TvoMerge, MemberTvoWithoutOuterTvoWritesItsOwnRing) {
    Group g(true);
    tvo_merge_subtree(g.comp); // no TVO on the group: nothing
    EXPECT_EQ(stored_names(stored(g.inner)), (std::vector<std::string>{"i1"}));
}

TEST(TvoStored, ReadBackWithAndWithoutLengths) {
    Group g;
    std::vector<uint8_t> b = stored(g.outer);
    // 4 + 90 + 2 * 134 makes 362 bytes for two entries.
    ASSERT_EQ(b.size(), 4u + 90 + 2 * (4 + 130));
    // Current form: read through a drawing of minor 8.
    TestTempDir dir("tvo");
    std::string path = dir.file("tvo");
    ASSERT_TRUE(test_write_file(path, std::string(b.begin(), b.end())));
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* t = make("TVO");
    GfsFile* in = gfs_open(path.c_str(), "rb");
    EXPECT_EQ(tvo_class_proc(d, t, GOM_READ, in), 1);
    gfs_close(in);
    EXPECT_EQ(tvo_count(tvo_data(t)->ring), 2);
    EXPECT_STREQ(tvo_entry_at(tvo_data(t)->ring, 1)->value, "v2");
    // Reading gives the entries the key of the TVO that reads them, not the key of the one that
    // wrote them.
    EXPECT_EQ(tvo_entry_at(tvo_data(t)->ring, 1)->owner, tvo_data(t)->key);
    // An owned count larger than the entries present fails.
    b[4 + 82] = 5;
    // The changed byte is at offset 82 of the header, behind the 4-byte prefix. It now claims 5
    // owned entries while the file still holds 2.
    EXPECT_TRUE(test_write_file(path, std::string(b.begin(), b.end())));
    ObjRecord* t2 = make("TVO");
    in = gfs_open(path.c_str(), "rb");
    EXPECT_EQ(tvo_class_proc(d, t2, GOM_READ, in), 0);
    gfs_close(in);
    gobj_destroy(nullptr, t);
    gobj_destroy(nullptr, t2);
    drw_free(d);
}

// The class procedure may change the request: some attributes return an index in row or a pointer
// in value, so r is built anew before each call.
GobjAttrReq req(int16_t id, int16_t row, void* value) {
    return GobjAttrReq{id, row, value};
}

TEST(TvoAttr, EntryFieldsByNumber) {
    ObjRecord* t = make("TVO");
    tvo_add(t, "alpha", "1", "first", 0);
    tvo_add(t, "beta", "2", "second", 0);
    char buf[80] = {};
    // Rows count from 0, so row 1 is beta, and 2005 addresses its value. 2003 below addresses the
    // name.
    GobjAttrReq r = req(2005, 1, buf);
    tvo_class_proc(nullptr, t, GOM_GET_ATTR, &r);
    EXPECT_STREQ(buf, "2");
    char name[] = "gamma";
    r = req(2003, 0, name);
    tvo_class_proc(nullptr, t, GOM_SET_ATTR, &r);
    EXPECT_STREQ(tvo_entry_at(tvo_data(t)->ring, 0)->name, "gamma");
    // Numbers past the ring size or the real ring address nothing.
    tvo_data(t)->ring_size = 1000;
    // The x characters show whether the buffer was touched. Row 500 is below the raised ring_size
    // of 1000, yet the ring has only two entries, so the walk itself must also stop at the end.
    std::memset(buf, 'x', 8);
    buf[8] = 0;
    r = req(2003, 500, buf);
    tvo_class_proc(nullptr, t, GOM_GET_ATTR, &r);
    EXPECT_STREQ(buf, "xxxxxxxx");
    r = req(2005, -1, name);
    tvo_class_proc(nullptr, t, GOM_SET_ATTR, &r);
    // 1376 into the index and as text.
    tvo_data(t)->owned_count = 2;
    // The count comes back twice, as a number in row and as text in the buffer.
    r = req(1376, 0, buf);
    tvo_class_proc(nullptr, t, GOM_GET_ATTR, &r);
    EXPECT_EQ(r.row, 2);
    EXPECT_STREQ(buf, "2");
    gobj_destroy(nullptr, t);
}

TEST(TvoAttr, FindAddRemove) {
    Group g;
    tvo_merge_subtree(g.comp);
    ObjRecord* t = g.outer;
    char buf[64] = "i1";
    // For 2006 the buffer works both ways: it brings the name in and takes the entry's pointer out
    // over the same bytes. Row becomes 2 because i1 follows o1 and o2.
    GobjAttrReq r = req(2006, 0, buf);
    tvo_class_proc(nullptr, t, GOM_GET_ATTR, &r);
    EXPECT_EQ(r.row, 2);
    TvoEntry* found = nullptr;
    // The pointer is copied out bytewise, since a char array need not be aligned for one.
    std::memcpy(&found, buf, sizeof found);
    EXPECT_EQ(found, tvo_entry_at(tvo_data(t)->ring, 2));
    // The buffer now holds pointer bytes, so a name has to be written again before the next
    // search.
    std::strcpy(buf, "absent");
    r = req(2006, 0, buf);
    tvo_class_proc(nullptr, t, GOM_GET_ATTR, &r);
    EXPECT_EQ(r.row, -1);
    char nm[] = "added";
    r = req(2010, 0, nm);
    tvo_class_proc(nullptr, t, GOM_SET_ATTR, &r);
    // The new entry is appended behind the three gathered ones, and value is redirected from the
    // name to the entry.
    EXPECT_EQ(r.row, 3);
    EXPECT_EQ(r.value, (void*)tvo_entry_at(tvo_data(t)->ring, 3));
    EXPECT_EQ(tvo_data(t)->ring_size, 4);
    // Removing the member's entry lowers the member TVO's owned count.
    tvo_data(g.inner)->owned_count = 1;
    char rm[] = "i1";
    r = req(2011, 0, rm);
    tvo_class_proc(nullptr, t, GOM_SET_ATTR, &r);
    // Removal by name through the outer TVO takes the ring from 4 to 3 and, through the entry's
    // owner, the inner TVO's count from 1 to 0.
    EXPECT_EQ(tvo_data(t)->ring_size, 3);
    EXPECT_EQ(tvo_data(g.inner)->owned_count, 0);
    EXPECT_EQ(tvo_count(tvo_data(t)->ring), 3);
}

// The first two names have 31 characters and differ only in the last, so they match over 30. Text
// set on row 0 therefore reaches the merged second entry but not the merged "other".
TEST(TvoAttr, TextGoesToMergedCopiesByThirtyCharacters) {
    ObjRecord* t = make("TVO");
    const char* base = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
    tvo_add(t, (std::string(base) + "A").c_str(), "", "", 0);
    tvo_add(t, (std::string(base) + "B").c_str(), "", "", TVO_E_MERGED);
    tvo_add(t, "other", "", "", TVO_E_MERGED);
    char text[] = "shared text";
    GobjAttrReq r = req(2004, 0, text);
    tvo_class_proc(nullptr, t, GOM_SET_ATTR, &r);
    TvoEntry* ring = tvo_data(t)->ring;
    EXPECT_STREQ(tvo_entry_at(ring, 0)->text, "shared text");
    EXPECT_STREQ(tvo_entry_at(ring, 1)->text, "shared text");
    EXPECT_STREQ(tvo_entry_at(ring, 2)->text, "");
    gobj_destroy(nullptr, t);
}

TEST(TvoCopy, CloneOwnsCopiesOfItsEntries) {
    Group g;
    tvo_merge_subtree(g.comp);
    // Only the member is cloned. Its TVO's ring is empty after the merge, so the copy has to find
    // i1 in the outer ring by owner.
    ObjRecord* c = gobj_clone(nullptr, g.member);
    ASSERT_NE(c, nullptr);
    ObjRecord* ct = tvo_find_attached(c);
    ASSERT_NE(ct, nullptr);
    TvoData* cd = tvo_data(ct);
    EXPECT_NE(cd->key, tvo_data(g.inner)->key);
    EXPECT_EQ(tvo_count(cd->ring), 1); // the member's entry, from the outer ring
    EXPECT_EQ(cd->owned_count, 1);
    EXPECT_STREQ(tvo_entry_next(cd->ring)->name, "i1");
    EXPECT_EQ(tvo_entry_next(cd->ring)->owner, cd->key);
    EXPECT_EQ(tvo_count(tvo_data(g.outer)->ring), 3); // the source keeps its entries
    gobj_destroy(nullptr, c);
}

std::string exported(ObjRecord* t, const char* prefix) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    EXPECT_EQ(tvo_export(t, f, prefix), 0);
    // With open_memstream the buffer and length are valid only after a flush or close, and the
    // caller frees the buffer.
    std::fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

TEST(TvoExport, QuotingAndOneLinePerTvo) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    ASSERT_EQ(tvo_write_quoted(f, "a\"b\t", 0), 0);
    ASSERT_EQ(tvo_write_quoted(f, "\\'\n\r", 1), 0);
    std::fclose(f);
    // A last argument of 1 adds the final newline. Quotes and backslashes get a backslash, tab and
    // newline become letter escapes, and carriage return becomes octal \015.
    EXPECT_EQ(std::string(buf, len), "\"a\\\"b\\t\"\"\\\\\\'\\n\\015\"\n");
    free(buf);

    ObjRecord* t = make("TVO");
    tvo_add(t, "n1", "v\"1", "t1", 0);
    tvo_add(t, "n2", "v2", "t2", 4);
    // The prefix stands before each entry, not each line; both entries share one line with a
    // single newline at the end.
    EXPECT_EQ(exported(t, "    "),
              "    \"n1\",\"v\\\"1\",\"t1\",\"0\"    \"n2\",\"v2\",\"t2\",\"4\"\n");
    gobj_destroy(nullptr, t);
}

TEST(TvoExport, MergedMemberExportsItsOwnEntries) {
    Group g;
    tvo_merge_subtree(g.comp);
    // The inner ring is empty here, so i1 is taken from the outer ring by its owner.
    EXPECT_EQ(exported(g.inner, ""), "\"i1\",\"v3\",\"t3\",\"0\"\n");
}

} // namespace
