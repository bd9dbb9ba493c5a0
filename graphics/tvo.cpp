// tvo: entry rings, gathering, class procedure, stored form and export of
// template-variable lists.
#include "graphics/tvo.h"

#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/gfs.h"
#include "base/mem.h"
#include "graphics/drw.h"
#include "platform/os/osl_bytes.h"
#include "graphics/gobj_class.h"

// ---------------------------------------------------------------------------
// Helpers

static void put_text(char* field, size_t size, const char* text) {
    // Zeroing the whole field first matters because fields are later copied and stored at full
    // width. At most size - 1 characters are taken, so the field stays terminated: a 40-character
    // name put in a 32-byte field keeps 31 characters and a zero. Null text leaves the field all
    // zero.
    std::memset(field, 0, size);
    if (text != nullptr) {
        std::memcpy(field, text, strnlen(text, size - 1));
    }
}

// ---------------------------------------------------------------------------
// Rings

static int32_t key_counter = 10000;

// The counter is raised before it is returned, so the first key is 10001. Keys tie entries to
// their TVO through the owner field. They are not part of the stored form; creation and copying
// each draw a new one.
int32_t tvo_next_key(void) {
    return ++key_counter;
}

// The head is itself an entry, marked TVO_E_HEAD and linked to itself. An empty ring is thus a
// head whose next is the head, and inserting or unlinking needs no null checks for the ends.
// Returns null when memory runs out.
TvoEntry* tvo_ring_new(void) {
    TvoEntry* h = (TvoEntry*)gobj_mem_alloc(sizeof(TvoEntry));
    if (h != nullptr) {
        h->flags = TVO_E_HEAD;
        h->next = h;
        h->prev = h;
    }
    return h;
}

// Frees the head block only, so the ring must be empty by then; entries still linked would point
// at freed memory. A block without the head flag is left alone.
void tvo_ring_free(TvoEntry* head) {
    if (head != nullptr && (head->flags & TVO_E_HEAD) != 0) {
        gobj_mem_free(head);
    }
}

// Each tvo_entry_free unlinks the entry it is given, which moves head->next on until the head
// points at itself. The argument must be the real head: from an ordinary entry the loop would
// reach the flagged head, which tvo_entry_free refuses, and would not end.
void tvo_ring_free_all(TvoEntry* head) {
    if (head == nullptr) {
        return;
    }
    while (head->next != head) {
        tvo_entry_free(head->next);
    }
    tvo_ring_free(head);
}

void tvo_entry_unlink(TvoEntry* e) {
    if (e == nullptr || e->next == nullptr) {
        return;
    }
    e->prev->next = e->next;
    e->next->prev = e->prev;
    // Linking the entry to itself makes a second unlink harmless, so tvo_entry_free can be called
    // on an entry that is already out of its ring.
    e->next = e;
    e->prev = e;
}

void tvo_entry_free(TvoEntry* e) {
    // Heads are refused here, because freeing one would leave its remaining entries without an end
    // mark; they go through tvo_ring_free.
    if (e == nullptr || (e->flags & TVO_E_HEAD) != 0) {
        return;
    }
    tvo_entry_unlink(e);
    gobj_mem_free(e);
}

// With the head as pos this appends, since head->prev is the last entry. The old predecessor must
// be linked to e before pos->prev is overwritten. e must not be in another ring, as its former
// neighbours are not adjusted.
void tvo_entry_insert_before(TvoEntry* pos, TvoEntry* e) {
    e->next = pos;
    e->prev = pos->prev;
    pos->prev->next = e;
    pos->prev = e;
}

// With the head as pos this makes e the first entry.
void tvo_entry_insert_after(TvoEntry* pos, TvoEntry* e) {
    tvo_entry_insert_before(pos->next, e);
}

// Only the following entry is tested for the head flag, so a walk may start at the head itself and
// gets the first entry. The walk ends with null on coming round to the head, at once in an empty
// ring.
TvoEntry* tvo_entry_next(TvoEntry* e) {
    if (e == nullptr || (e->next->flags & TVO_E_HEAD) != 0) {
        return nullptr;
    }
    return e->next;
}

TvoEntry* tvo_entry_prev(TvoEntry* e) {
    if (e == nullptr || (e->prev->flags & TVO_E_HEAD) != 0) {
        return nullptr;
    }
    return e->prev;
}

// Steps over entries flagged TVO_E_MERGED; passing the head gives the first unmarked entry.
TvoEntry* tvo_entry_next_unmarked(TvoEntry* e) {
    for (e = tvo_entry_next(e); e != nullptr; e = tvo_entry_next(e)) {
        if ((e->flags & TVO_E_MERGED) == 0) {
            return e;
        }
    }
    return nullptr;
}

TvoEntry* tvo_entry_prev_unmarked(TvoEntry* e) {
    for (e = tvo_entry_prev(e); e != nullptr; e = tvo_entry_prev(e)) {
        if ((e->flags & TVO_E_MERGED) == 0) {
            return e;
        }
    }
    return nullptr;
}

// Selects by owner key, which is how one TVO's entries are picked out of a ring that holds those
// of several. A null start gives null, so callers may pass a ring they did not find.
TvoEntry* tvo_entry_next_owned(TvoEntry* e, int32_t key) {
    for (e = tvo_entry_next(e); e != nullptr; e = tvo_entry_next(e)) {
        if (e->owner == key) {
            return e;
        }
    }
    return nullptr;
}

TvoEntry* tvo_entry_prev_owned(TvoEntry* e, int32_t key) {
    for (e = tvo_entry_prev(e); e != nullptr; e = tvo_entry_prev(e)) {
        if (e->owner == key) {
            return e;
        }
    }
    return nullptr;
}

// A null head gives -1, which callers can tell from the 0 of an empty ring. The head is not
// counted.
int tvo_count(TvoEntry* head) {
    if (head == nullptr) {
        return -1;
    }
    int n = 0;
    for (TvoEntry* e = tvo_entry_next(head); e != nullptr; e = tvo_entry_next(e)) {
        ++n;
    }
    return n;
}

int tvo_count_unmarked(TvoEntry* head) {
    if (head == nullptr) {
        return -1;
    }
    int n = 0;
    for (TvoEntry* e = tvo_entry_next_unmarked(head); e != nullptr;
         e = tvo_entry_next_unmarked(e)) {
        ++n;
    }
    return n;
}

int tvo_count_owned(TvoEntry* head, int32_t key) {
    if (head == nullptr) {
        return -1;
    }
    int n = 0;
    for (TvoEntry* e = tvo_entry_next_owned(head, key); e != nullptr;
         e = tvo_entry_next_owned(e, key)) {
        ++n;
    }
    return n;
}

// Moves all entries of src to the end of dst without allocating, keeping their order: dst A, B and
// src C, D become A, B, C, D. Owner keys and flags are untouched, so the moved entries can still
// be found by owner. Null rings, an empty src and splicing a ring into itself do nothing.
void tvo_ring_splice(TvoEntry* dst, TvoEntry* src) {
    if (dst == nullptr || src == nullptr || dst == src || src->next == src) {
        return;
    }
    TvoEntry* first = src->next;
    TvoEntry* last = src->prev;
    // src becomes a valid empty ring again, so its TVO can go on using and freeing it. Its first
    // and last entries have to be saved before this.
    src->next = src;
    src->prev = src;
    first->prev = dst->prev;
    dst->prev->next = first;
    last->next = dst;
    dst->prev = last;
}

// n counts from 0, merged entries included: 0 gives the first entry, and a number past the end
// gives null.
TvoEntry* tvo_entry_at(TvoEntry* head, int n) {
    if (head == nullptr || n < 0) {
        return nullptr;
    }
    for (TvoEntry* e = tvo_entry_next(head); e != nullptr; e = tvo_entry_next(e)) {
        if (n-- == 0) {
            return e;
        }
    }
    return nullptr;
}

static TvoEntry* entry_new(const char* name, const char* value, const char* text, uint16_t flags,
                           int32_t owner) {
    TvoEntry* e = (TvoEntry*)gobj_mem_alloc(sizeof(TvoEntry));
    if (e != nullptr) {
        put_text(e->name, sizeof e->name, name);
        put_text(e->value, sizeof e->value, value);
        put_text(e->text, sizeof e->text, text);
        // The head flag is masked out because an ordinary entry carrying it would end walks early
        // and could not be freed by tvo_entry_free.
        e->flags = (uint16_t)(flags & ~TVO_E_HEAD);
        e->owner = owner;
        // Self-links let the entry be unlinked or freed before it has been put in a ring.
        e->next = e;
        e->prev = e;
    }
    return e;
}

// ---------------------------------------------------------------------------
// TVO objects

TvoData* tvo_data(ObjRecord* tvo) {
    // The type is checked before the data is cast, so callers may pass any object, or null, and
    // use the null result as the test for a TVO.
    if (tvo == nullptr || gobj_type(tvo) != GT_TVO) {
        return nullptr;
    }
    return (TvoData*)gobj_data(tvo);
}

ObjRecord* tvo_find_attached(ObjRecord* obj) {
    if (obj == nullptr) {
        return nullptr;
    }
    // The walk stops at a null link or after attached_count objects, whichever comes first. The
    // first TVO found is the one returned.
    int n = obj->attached_count;
    for (ObjRecord* a = obj->first_attached; a != nullptr && n > 0; a = a->next, --n) {
        if (gobj_type(a) == GT_TVO) {
            return a;
        }
    }
    return nullptr;
}

ObjRecord* tvo_of_outermost(ObjRecord* obj) {
    if (obj == nullptr) {
        return nullptr;
    }
    // Climbs to the object without a parent, which is obj itself when it has none, and looks only
    // among what is attached there.
    while (obj->parent != nullptr) {
        obj = obj->parent;
    }
    return tvo_find_attached(obj);
}

ObjRecord* tvo_find_by_key(ObjRecord* root, int32_t key) {
    // Both cursors belong to gobj_walk_next and must start null and be passed on unchanged.
    // Objects that are not TVOs drop out because tvo_data gives null for them.
    ObjRecord* mc = nullptr;
    ObjRecord* ac = nullptr;
    for (ObjRecord* o = gobj_walk_next(root, &mc, &ac); o != nullptr;
         o = gobj_walk_next(root, &mc, &ac)) {
        TvoData* t = tvo_data(o);
        if (t != nullptr && t->key == key) {
            return o;
        }
    }
    return nullptr;
}

// Gathers the entries of the TVOs below obj into the ring of the TVO attached to obj. Each entry
// keeps its owner key, so tvo_write and tvo_export can later pick out a single TVO's share.
// Nothing happens when obj has no TVO with a ring.
void tvo_merge_subtree(ObjRecord* obj) {
    ObjRecord* own = tvo_find_attached(obj);
    TvoData* od = tvo_data(own);
    if (od == nullptr || od->ring == nullptr) {
        return;
    }
    od->flags &= ~TVO_F_MERGED;
    ObjRecord* mc = nullptr;
    ObjRecord* ac = nullptr;
    for (ObjRecord* o = gobj_walk_next(obj, &mc, &ac); o != nullptr;
         o = gobj_walk_next(obj, &mc, &ac)) {
        TvoData* t = tvo_data(o);
        // The gathering TVO may turn up in its own walk; without this test it would be flagged as
        // merged.
        if (o == own || t == nullptr) {
            continue;
        }
        t->flags |= TVO_F_MERGED;
        tvo_ring_splice(od->ring, t->ring);
    }
    // Only the gathering TVO is recounted; the emptied ones keep their former ring_size.
    od->ring_size = tvo_count(od->ring);
}

void tvo_add(ObjRecord* tvo, const char* name, const char* value, const char* text,
             uint16_t flags) {
    // The new entry goes to the end of the TVO's own ring under its key. When memory runs out the
    // entry is dropped without a report.
    TvoData* t = tvo_data(tvo);
    if (t == nullptr || t->ring == nullptr) {
        return;
    }
    TvoEntry* e = entry_new(name, value, text, flags, t->key);
    if (e != nullptr) {
        tvo_entry_insert_before(t->ring, e);
        t->ring_size++;
    }
}

int tvo_get_entry_count(ObjRecord* tvo) {
    // Gives the stored owned_count without walking a ring; 0 for anything that is not a TVO.
    TvoData* t = tvo_data(tvo);
    return t != nullptr ? t->owned_count : 0;
}

// The ring holding this TVO's entries: the outermost TVO's, else its own.
static TvoEntry* entries_ring(ObjRecord* tvo) {
    // The outermost ring can hold entries of several TVOs after tvo_merge_subtree, so callers must
    // select by owner key instead of taking the whole ring.
    TvoData* outer = tvo_data(tvo_of_outermost(tvo));
    if (outer != nullptr && outer->ring != nullptr) {
        return outer->ring;
    }
    TvoData* t = tvo_data(tvo);
    return t != nullptr ? t->ring : nullptr;
}

// The characters at which tvo_append_quoted stops copying. A character added here needs its own
// case in the switch there, since the default branch writes a carriage return.
const char tvo_escaped_chars[] = "\\\"'\n\t\r";

// Appends text in double quotes with backslash escapes; null text gives an empty pair of quotes.
// The output is added to what the string already holds.
void tvo_append_quoted(std::string* out, const char* text, int newline) {
    const char* p = text != nullptr ? text : "";
    out->push_back('"');
    for (;;) {
        // The run of characters taken as they are, in one append.
        const size_t run = std::strcspn(p, tvo_escaped_chars);
        out->append(p, run);
        p += run;
        // strcspn also stops at the terminator, so a zero here means the text is finished and not
        // that an escape is due.
        if (*p == 0) {
            break;
        }
        switch (*p) {
        case '\\':
            out->append("\\\\", 2);
            break;
        case '"':
            out->append("\\\"", 2);
            break;
        case '\'':
            out->append("\\'", 2);
            break;
        case '\n':
            out->append("\\n", 2);
            break;
        case '\t':
            out->append("\\t", 2);
            break;
        default: // '\r'
            // "\r" would read back as the letter r.  An octal escape takes
            // up to four digits, so before a digit it is written with four.
            if (p[1] >= '0' && p[1] <= '9') {
                // A carriage return followed by 7 becomes \00157: the four digits 0015 complete
                // the escape and the 7 remains text. With \015 a reader would take 0157 as a
                // single code.
                out->append("\\0015", 5);
            } else {
                out->append("\\015", 4);
            }
            break;
        }
        ++p;
    }
    out->push_back('"');
    if (newline) {
        out->push_back('\n');
    }
}

// The quoted text is built in memory and written with one call; a short write gives -1.
int tvo_write_quoted(FILE* file, const char* text, int newline) {
    std::string quoted;
    tvo_append_quoted(&quoted, text, newline);
    return std::fwrite(quoted.data(), 1, quoted.size(), file) == quoted.size() ? 0 : -1;
}

// A field as a terminated text.
static void field_text(char* out, const char* field, size_t size) {
    // A field read from a file may fill its whole width without a terminator, hence strnlen. out
    // needs size + 1 bytes, which is why callers use 33 for 32-byte fields and 65 for the 64-byte
    // value.
    size_t n = strnlen(field, size);
    std::memcpy(out, field, n);
    out[n] = 0;
}

// Writes each owned entry as prefix, name, value, text and flags, the last four quoted and
// separated by commas. All entries go on one line, and only the prefix stands between two of them.
// A TVO without entries yields just the newline. The first failed write ends the export with -1.
int tvo_export(ObjRecord* tvo, FILE* file, const char* prefix) {
    TvoData* t = tvo_data(tvo);
    if (t == nullptr || file == nullptr) {
        return -1;
    }
    TvoEntry* ring = entries_ring(tvo);
    int r = 0;
    for (TvoEntry* e = tvo_entry_next_owned(ring, t->key); e != nullptr && r == 0;
         e = tvo_entry_next_owned(e, t->key)) {
        char name[33], value[65], text[33];
        field_text(name, e->name, sizeof e->name);
        field_text(value, e->value, sizeof e->value);
        field_text(text, e->text, sizeof e->text);
        if (std::fprintf(file, "%s\"%s\",", prefix != nullptr ? prefix : "", name) < 0 ||
            tvo_write_quoted(file, value, 0) != 0 || std::fputc(',', file) == EOF ||
            tvo_write_quoted(file, text, 0) != 0 ||
            std::fprintf(file, ",\"%d\"", (int)e->flags) < 0) {
            r = -1;
        }
    }
    if (r == 0 && std::fputc('\n', file) == EOF) {
        r = -1;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Stored form

static void data_to_bytes(const TvoData* t, uint8_t out[TVO_DATA_STORED]) {
    // Layout: name at 0, text at 16, flags at 80 with the low byte first, owned_count at 82 and
    // ring_size at 86, ending at byte 90. The offsets must match data_from_bytes. Key and ring
    // pointers are left out, as they mean nothing in another session.
    std::memcpy(out, t->name, 16);
    std::memcpy(out + 16, t->text, 64);
    out[80] = (uint8_t)t->flags;
    out[81] = (uint8_t)((uint16_t)t->flags >> 8);
    osl_put32(out + 82, t->owned_count);
    osl_put32(out + 86, t->ring_size);
}

static void data_from_bytes(TvoData* t, const uint8_t in[TVO_DATA_STORED]) {
    std::memcpy(t->name, in, 16);
    std::memcpy(t->text, in + 16, 64);
    t->flags = osl_get_i16(in + 80);
    // This count comes from the file and sets how many entry blocks tvo_read goes on to read.
    t->owned_count = osl_get_i32(in + 82);
    t->ring_size = osl_get_i32(in + 86);
}

static void entry_to_bytes(const TvoEntry* e, uint8_t out[TVO_ENTRY_STORED]) {
    // Layout: name at 0, value at 32, text at 96 and flags at 128, ending at byte 130. The owner
    // is not stored; tvo_read assigns the reading TVO's key.
    std::memcpy(out, e->name, 32);
    std::memcpy(out + 32, e->value, 64);
    std::memcpy(out + 96, e->text, 32);
    osl_put16(out + 128, e->flags);
}

static void entry_from_bytes(TvoEntry* e, const uint8_t in[TVO_ENTRY_STORED]) {
    std::memcpy(e->name, in, 32);
    std::memcpy(e->value, in + 32, 64);
    std::memcpy(e->text, in + 96, 32);
    // A head flag in the file must not reach the ring, where it would cut walks short.
    e->flags = (uint16_t)(osl_get_u16(in + 128) & ~TVO_E_HEAD);
}

static int read_exact(GfsFile* f, void* buf, int n) {
    // A short read counts as failure, just like a read error.
    return gfs_read(f, buf, n) == n;
}

static int tvo_read(DrawingRecord* drawing, ObjRecord* obj, GfsFile* f) {
    TvoData* t = tvo_data(obj);
    if (t == nullptr || f == nullptr || t->ring == nullptr) {
        return 0;
    }
    // With a minor version above 2, a 4-byte length stands before each block. It is read only to
    // get past it, since the block sizes are fixed.
    int lengths = drw_minor(drawing) > 2;
    uint8_t len[4];
    uint8_t buf[TVO_ENTRY_STORED];
    if ((lengths && !read_exact(f, len, 4)) || !read_exact(f, buf, TVO_DATA_STORED)) {
        return 0;
    }
    data_from_bytes(t, buf);
    for (int32_t i = 0; i < t->owned_count; ++i) {
        // On a failure here the entries read so far stay in the ring and are released when the
        // object is destroyed.
        if ((lengths && !read_exact(f, len, 4)) || !read_exact(f, buf, TVO_ENTRY_STORED)) {
            return 0;
        }
        TvoEntry* e = entry_new(nullptr, nullptr, nullptr, 0, t->key);
        if (e == nullptr) {
            return 0;
        }
        entry_from_bytes(e, buf);
        tvo_entry_insert_before(t->ring, e);
    }
    return 1;
}

static int tvo_write(ObjRecord* obj, GfsFile* f) {
    TvoData* t = tvo_data(obj);
    if (t == nullptr || f == nullptr) {
        return 0;
    }
    TvoEntry* ring = entries_ring(obj);
    // The count is taken afresh because adding entries through tvo_add or attribute 2010 does not
    // change owned_count. It must equal the number of entry blocks written below, as tvo_read
    // loops on it. A null ring counts as -1 and is stored as 0.
    int owned = tvo_count_owned(ring, t->key);
    t->owned_count = owned < 0 ? 0 : owned;
    // Sized for a length plus an entry, the larger of the two blocks, so the header fits as well.
    uint8_t buf[4 + TVO_ENTRY_STORED];
    osl_put32(buf, TVO_DATA_STORED);
    data_to_bytes(t, buf + 4);
    if (gfs_write(f, buf, 4 + TVO_DATA_STORED) != 4 + TVO_DATA_STORED) {
        return 0;
    }
    for (TvoEntry* e = tvo_entry_next_owned(ring, t->key); e != nullptr;
         e = tvo_entry_next_owned(e, t->key)) {
        osl_put32(buf, TVO_ENTRY_STORED);
        entry_to_bytes(e, buf + 4);
        if (gfs_write(f, buf, 4 + TVO_ENTRY_STORED) != 4 + TVO_ENTRY_STORED) {
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Copy (message 64)

// Copies the entries of ring owned by key into the copy; 0 when memory runs
// out.
static int copy_owned(TvoData* copy, TvoEntry* ring, int32_t key, TvoEntry* dst, int count_size) {
    for (TvoEntry* e = tvo_entry_next_owned(ring, key); e != nullptr;
         e = tvo_entry_next_owned(e, key)) {
        TvoEntry* c = entry_new(nullptr, nullptr, nullptr, 0, copy->key);
        if (c == nullptr) {
            return 0;
        }
        // Copying the raw bytes, unlike put_text, also preserves a field that fills its width
        // without a terminator.
        std::memcpy(c->name, e->name, sizeof c->name);
        std::memcpy(c->value, e->value, sizeof c->value);
        std::memcpy(c->text, e->text, sizeof c->text);
        c->flags = e->flags;
        tvo_entry_insert_before(dst, c);
        // Only entries going to the main ring are counted; copies put in the pending ring leave
        // both counts alone.
        if (dst == copy->ring) {
            copy->owned_count++;
            if (count_size) {
                copy->ring_size++;
            }
        }
    }
    return 1;
}

static int copy_pending(TvoData* copy, TvoEntry* pending, int32_t key) {
    if (pending == nullptr) {
        return 1;
    }
    // The pending ring is made on first need. tvo_copy may call this twice, and the second call
    // appends to the same ring.
    if (copy->pending == nullptr && (copy->pending = tvo_ring_new()) == nullptr) {
        return 0;
    }
    return copy_owned(copy, pending, key, copy->pending, 0);
}

static int tvo_copy(ObjRecord* obj, TvoData* copy) {
    TvoData* t = tvo_data(obj);
    if (t == nullptr || copy == nullptr) {
        return 0;
    }
    // The byte copy also brings over the original's key, counts and ring pointers. They must be
    // replaced at once, or both objects would share rings and free them twice.
    std::memcpy(copy, t, sizeof *copy);
    copy->key = tvo_next_key();
    copy->owned_count = 0;
    copy->ring_size = 0;
    copy->pending = nullptr;
    copy->ring = tvo_ring_new();
    if (copy->ring == nullptr) {
        return 0;
    }
    ObjRecord* outer = tvo_of_outermost(obj);
    TvoData* od = tvo_data(outer);
    // Without a TVO on the outermost object the result is -1, and the copy is left with a new,
    // empty ring.
    if (od == nullptr) {
        return -1;
    }
    if (!copy_owned(copy, t->ring, t->key, copy->ring, 1) ||
        !copy_pending(copy, t->pending, t->key)) {
        return 0;
    }
    // Entries gathered into the outermost TVO are fetched from there by the original's key. When
    // this TVO is the outermost one, its ring has just been copied, and a second pass would
    // duplicate the entries.
    if (outer != obj) {
        if (!copy_owned(copy, od->ring, t->key, copy->ring, 0) ||
            !copy_pending(copy, od->pending, t->key)) {
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Attributes (messages 95 and 96)

// Entry number n: bounded by the ring size and by the real ring.
static TvoEntry* numbered(TvoData* t, int n) {
    // ring_size can exceed the real ring, for instance after a merge has emptied it; tvo_entry_at
    // then gives null.
    if (n < 0 || n >= t->ring_size) {
        return nullptr;
    }
    return tvo_entry_at(t->ring, n);
}

static void get_attr(TvoData* t, GobjAttrReq* req) {
    char* out = (char*)req->value;
    // The row matters only to the attributes of single entries. When it names no entry, those
    // leave the caller's buffer untouched.
    TvoEntry* e = numbered(t, req->row);
    switch (req->id) {
    case 1374:
        std::memcpy(out, t->name, 16);
        break;
    case 1375:
        std::memcpy(out, t->text, 64);
        break;
    case 1376:
        req->row = (int16_t)t->owned_count;
        fmt_snprintf(out, 16, "%d", (int)t->owned_count);
        break;
    case 2003:
        if (e != nullptr) {
            std::memcpy(out, e->name, 32);
        }
        break;
    case 2004:
        if (e != nullptr) {
            std::memcpy(out, e->text, 32);
        }
        break;
    case 2005:
        if (e != nullptr) {
            std::memcpy(out, e->value, 64);
        }
        break;
    case 2006: {
        char name[33];
        // The caller's buffer holds the name to look for and then receives the entry pointer, so
        // the name is copied out first.
        field_text(name, out, 32);
        int n = 0;
        TvoEntry* found = nullptr;
        // n also counts the merged entries that are skipped as matches, so the row agrees with
        // numbered(): in a ring of a merged X and an unmerged Y, looking for Y gives row 1. If
        // nothing matches, the row is -1 and the pointer null.
        for (TvoEntry* x = tvo_entry_next(t->ring); x != nullptr; x = tvo_entry_next(x), ++n) {
            if ((x->flags & TVO_E_MERGED) == 0 && strncmp(x->name, name, 32) == 0) {
                found = x;
                break;
            }
        }
        req->row = (int16_t)(found != nullptr ? n : -1);
        std::memcpy(out, &found, sizeof found);
        break;
    }
    case 2009:
        if (e != nullptr) {
            std::memcpy(out, &e->flags, 2);
        }
        break;
    default:
        break;
    }
}

static void remove_named(ObjRecord* obj, TvoData* t, const char* name) {
    TvoEntry* e = tvo_entry_next(t->ring);
    while (e != nullptr) {
        // The successor is fetched first because e may be freed below. The loop goes on after a
        // match, so all entries of that name are removed.
        TvoEntry* next = tvo_entry_next(e);
        if (strncmp(e->name, name, 32) == 0) {
            if (t->ring_size > 0) {
                t->ring_size--;
            }
            // A merged entry belongs to another TVO, so its owner is looked up by key under the
            // parent and that TVO's count is lowered. If the lookup fails, the count of t is used,
            // provided t owns the entry.
            TvoData* od =
                obj->parent != nullptr ? tvo_data(tvo_find_by_key(obj->parent, e->owner)) : nullptr;
            if (od == nullptr && e->owner == t->key) {
                od = t;
            }
            if (od != nullptr && od->owned_count > 0) {
                od->owned_count--;
            }
            tvo_entry_free(e);
        }
        e = next;
    }
}

static void set_attr(ObjRecord* obj, TvoData* t, GobjAttrReq* req) {
    const char* in = (const char*)req->value;
    TvoEntry* e = numbered(t, req->row);
    switch (req->id) {
    case 1374:
        put_text(t->name, 16, in);
        break;
    case 1375:
        put_text(t->text, 64, in);
        break;
    case 1376:
        // Sets the number alone, without adding or removing entries; text that is not a number
        // gives 0. tvo_write replaces it with a real count.
        t->owned_count = std::atoi(in);
        break;
    case 2003:
        if (e != nullptr) {
            put_text(e->name, 32, in);
        }
        break;
    case 2004:
        if (e != nullptr) {
            put_text(e->text, 32, in);
            // Merged entries of the same name take over the new text too; the name and value
            // attributes change only the numbered entry.
            for (TvoEntry* x = tvo_entry_next(t->ring); x != nullptr; x = tvo_entry_next(x)) {
                if (x != e && (x->flags & TVO_E_MERGED) != 0 &&
                    strncmp(x->name, e->name, 30) == 0) {
                    put_text(x->text, 32, in);
                }
            }
        }
        break;
    case 2005:
        if (e != nullptr) {
            put_text(e->value, 64, in);
        }
        break;
    case 2010: {
        TvoEntry* n = entry_new(in, nullptr, nullptr, 0, t->key);
        if (n == nullptr) {
            req->row = -1;
            break;
        }
        // Counted before the insertion, so it is also the new entry's row: with three entries
        // present, the row is 3 and ring_size becomes 4.
        int count = tvo_count(t->ring);
        tvo_entry_insert_before(t->ring, n);
        t->ring_size = count + 1;
        req->row = (int16_t)count;
        // The request's value now points at the new entry instead of the caller's name. The ring
        // still owns the entry, so the caller must not free it.
        req->value = n;
        break;
    }
    case 2011: {
        char name[33];
        field_text(name, in, 32);
        remove_named(obj, t, name);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Class procedure

int tvo_class_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    TvoData* t = tvo_data(obj);
    if (t == nullptr) {
        return 0;
    }
    switch (msg) {
    case GOM_CREATE:
        t->key = tvo_next_key();
        t->ring = tvo_ring_new();
        return t->ring != nullptr ? 1 : 0;
    case GOM_DESTROY:
        // Entries spliced in from other TVOs are freed along with this ring. Clearing both
        // pointers makes a repeated destroy harmless, since tvo_ring_free_all accepts null.
        tvo_ring_free_all(t->ring);
        tvo_ring_free_all(t->pending);
        t->ring = nullptr;
        t->pending = nullptr;
        return 1;
    case GOM_PREPARE:
    case GOM_DRAW:
    case GOM_BOUNDS:
    case GOM_RT_CONNECT:
    case GOM_RT_VALUE:
        // These messages need no work for a TVO but are reported as handled.
        return 1;
    case GOM_READ:
        return tvo_read(drawing, obj, (GfsFile*)arg);
    case GOM_WRITE:
        return tvo_write(obj, (GfsFile*)arg);
    case GOM_COPY_DATA:
        return tvo_copy(obj, (TvoData*)arg);
    case GOM_STATIC:
        return -1;
    case GOM_SET_ATTR:
        // set_attr and get_attr use the value pointer without testing it, so a request lacking one
        // is skipped here, yet still answered with 1.
        if (arg != nullptr && ((GobjAttrReq*)arg)->value != nullptr) {
            set_attr(obj, t, (GobjAttrReq*)arg);
        }
        return 1;
    case GOM_GET_ATTR:
        if (arg != nullptr && ((GobjAttrReq*)arg)->value != nullptr) {
            get_attr(t, (GobjAttrReq*)arg);
        }
        return 1;
    default:
        return 0;
    }
}
