// scr_tagvar: the real-time database tag variables of scripts.
//
// A tag variable names one tag of the real-time database as a script sees
// it: every tag a script's source uses, and every trigger of a tag event.
// It keeps the 54-byte TagRef (graphics/tagref.h, stored byte for byte in
// drawings and compiled companion files), the tag's dimension count, the
// trigger id and the declared dimension text.  Only the run-time display
// program (host_program_kind 0) resolves names to TagIds and reads or writes
// values; in every other program the references are carried, stored and
// listed, and no lookup is ever made.
//
// Tag types are the kernel's: 0 digital, 1 analog, 2 float, 3 message,
// 4 long analog; -1 an unresolved or unknown tag.
//
// Failures raise the library exception (base/uexception.h) with a key of the
// catalogue "grobj":
//   -6 gro_egettagtype            the kernel refused the type query
//   -6 gro_elkptagname (name)     a resolve found no tag of that name
//   -5 gro_eunktagtype (type)     a resolve found a type outside 0..4
//   -6 gro_eunktagtype (type)     get_long, get_double, get_text of such a tag
//   -6 gro_unktagtype (type)      set_long, set_double, set_text of such a tag
//   -1 gro_efunc ("qv_read", "qv_write" or "qv_forced_write", last error)
// Nothing is caught here; a failed resolve leaves the variable unchanged.
//
// Reads fill one static value block with a static 4096-byte text buffer,
// and message writes use static buffers: callers run on the one thread that
// runs scripts and copy a text out of the read block before the next read.
#pragma once

#include <cstdint>

#include "base/ulist.h"
#include "base/ustring.h"
#include "graphics/tagref.h"

struct RtValueBlock;

enum {
    SCR_TAGVAR_NAME_MAX = 48,     // characters of a tag name kept in the reference
    SCR_TAGVAR_DIMS_SIZE = 17,    // bytes of the declared dimension text
    SCR_TAGVAR_READ_TEXT = 4096,  // bytes of the read block's text buffer
    SCR_TAGVAR_NUMBER_TEXT = 80,  // bytes of the number-to-text write buffers
    SCR_TAGVAR_WRITE_TEXT = 4096, // bytes of the text write buffer
};

// The task id passed to the kernel and the real-time hooks (the run-time task
// record's 16-bit id; these programs have no run-time task and pass 0).
int scr_rt_task_id(void);

// The type of one tag: the kernel's type query (qvk_tag_types with the TagId,
// count 1 and a result preset to -1).  A nonzero kernel answer raises -6
// gro_egettagtype.  Returns the result sign-extended.
int scr_get_tag_type(TagId id);

class RtdbTagVar : public uObject {
public:
    // Zeroed reference, then reset_reference; no lookup.
    RtdbTagVar();
    // As above, then the first 48 characters of name; resolve.
    explicit RtdbTagVar(const uString& name);
    // The 54 bytes copied; resolve unless needs_no_lookup.
    explicit RtdbTagVar(const TagRef& ref);
    // other's 54 bytes copied (dimension count -1, trigger id -1); resolve
    // unless needs_no_lookup.
    RtdbTagVar(const RtdbTagVar& other);
    // An element of an array variable: zeroed reference, the element name
    // (at most 48 characters), TagId by tagname_element_id from the parsed
    // element name, the array's TagId and its declared dimension text (left
    // as it was when the name does not parse), the array's kind byte.  No
    // lookup.
    RtdbTagVar(const uString& element_name, const RtdbTagVar& array);
    ~RtdbTagVar() override = default;

    // A new variable from this one's TagRef, with this one's dimension count
    // and trigger id (slot 1).
    uObject* clone() const override;
    // Copies the reference, the dimension count and the trigger id.
    RtdbTagVar& operator=(const RtdbTagVar& other);
    void assign(const RtdbTagVar& other) { *this = other; }

    // 1 when the table half of the TagId is 0xFFFF.
    int is_unresolved() const;
    // Table half of the TagId := 0xFFFF, kind byte := 1.
    void reset_reference();
    // -1 when unresolved, else scr_get_tag_type of the TagId.
    int tag_type() const;
    // 1 outside the run-time program; there 1 when tag_type is 0..4; else 0.
    int needs_no_lookup() const;
    // Run-time program only: tagref_resolve of the name (failure: -6
    // gro_elkptagname with the name), the type must be 0..4 (else -5
    // gro_eunktagtype with the type); then TagId and dimension count stored.
    void resolve();
    // Run-time program only: the lookup in the caller's open object table;
    // stores TagId and dimension count on success, changes and raises
    // nothing on failure.
    void resolve_in(CtFile* objects);
    // n other than -1 is stored; -1 resolves while the stored count is -1.
    void set_dimension_count(int n);
    // set_dimension_count (-1), then the stored count.
    int dimension_count();
    // dimension_count above 0.
    int is_array() { return dimension_count() > 0 ? 1 : 0; }
    // The kernel's per-tag query #122 (resolving unless needs_no_lookup); the
    // low 16 bits of its 32-bit result (preset 0).
    int kernel_query();
    // Resolves unless needs_no_lookup, prepares the static read block (static
    // text buffer emptied, capacity 4096, length 0) and calls host_rt_read;
    // a nonzero answer raises -1 gro_efunc ("qv_read", host_rt_last_error).
    // Returns the static block.
    RtValueBlock* read();
    // read, then the conversion of the tag's type (unknown: -6 gro_eunktagtype).
    // A float tag's value as a long is truncated toward zero and held to the
    // long's range; NaN gives 0.
    int32_t get_long();
    double get_double();
    void get_text(uString& out);
    // host_rt_forced_write when forced, else host_rt_write; a nonzero answer
    // raises -1 gro_efunc ("qv_forced_write" or "qv_write", last error).
    void write(RtValueBlock* block, int forced);
    // Resolve unless needs_no_lookup, build the value block for the tag's
    // type (unknown: -6 gro_unktagtype) and write it.
    void set_long(int32_t value, int forced);
    // A double for a digital or analog tag: the low 16 bits of the value
    // truncated toward zero; for a long analog tag: truncated toward zero and
    // held to the long's range.  NaN gives 0 in both.
    void set_double(double value, int forced);
    void set_text(const char* text, int forced);

    // ---- accessors ----
    const TagRef& reference() const { return ref_; }
    TagRef& reference() { return ref_; }
    TagId tag_id() const { return tagref_id(&ref_); }
    // The tag name (at most 48 characters).
    uString name() const;
    int stored_dimension_count() const { return dims_count_; }
    int16_t trigger_id() const { return trigger_id_; }
    void set_trigger_id(int16_t id) { trigger_id_ = id; }
    const char* declared_dims() const { return dims_; }

private:
    void set_name(const char* name);

    TagRef ref_;                        // the stored reference record
    int16_t dims_count_ = -1;           // -1 unknown, 0 scalar, n an array of n dimensions
    int16_t trigger_id_ = -1;           // -1 none; 2301..2349 for a tag-event trigger
    char dims_[SCR_TAGVAR_DIMS_SIZE]{}; // declared dimension text; empty until resolved
};

// The tag variables of a script object (owning; a copy clones every item).
// Searches are linear and give the first match in list order; names are
// compared exactly (strcmp).
class RtdbTagList : public uTList<RtdbTagVar> {
public:
    RtdbTagList() = default;
    RtdbTagList(const RtdbTagList& src) : uTList<RtdbTagVar>(src) {}
    ~RtdbTagList() override = default;

    // 1 when a variable carries the tag name of var, else 0.
    int contains_var(const RtdbTagVar& var) const;
    // 1 when a variable carries the name, else 0.
    int contains_name(const char* name) const;
    // 1 when a variable's TagId equals id byte for byte, else 0.
    int contains_tag_id(TagId id) const;
    // The first variable with that TagId, or null.
    RtdbTagVar* find_by_tag_id(TagId id) const;
    // The first variable with that name, or null.
    RtdbTagVar* find_by_name(const char* name) const;
    // The first variable with that trigger id, or null.
    RtdbTagVar* find_by_id(int16_t trigger_id) const;
};
