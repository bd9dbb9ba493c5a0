/*
 * Resolves tag names to kernel TagIds and moves values between scripts and the real-time database,
 * converting between a long, a double or a text and the tag's own type. A get or set first makes
 * sure that the TagId has a known type, resolving by name when it has not; it then asks the kernel
 * for the type and uses the matching member of the value block. The getters work on the one static
 * block that read refills, while the setters build a local block and pass it to write. The list
 * searches at the end compare names, TagIds or trigger ids item by item.
 */
#include "script/scr_tagvar.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "outside/qvkernel/qvk.h"
#include "script/scr_engine.h"

namespace {

// Shared by every variable; one caller at a time.
RtValueBlock g_read_block;                  // the block every read refills
char g_read_text[SCR_TAGVAR_READ_TEXT];     // its text buffer
char g_long_text[SCR_TAGVAR_NUMBER_TEXT];   // set_long on message tags
char g_double_text[SCR_TAGVAR_NUMBER_TEXT]; // set_double on message tags
char g_write_text[SCR_TAGVAR_WRITE_TEXT];   // set_text on message tags

// The error number is fetched here and not passed in, so a caller must come straight from the
// failed hook.
void raise_efunc(const char* what) {
    scr_raise_key(-1, "gro_efunc", "sd", what, host_rt_last_error(scr_rt_task_id()));
}

// The block keeps only a pointer to the text, so the buffer must stay valid until the write is
// done. The length leaves out the NUL: "120" in a number buffer has length 3 and capacity 80.
void set_message(RtValueBlock& block, char* text, int capacity) {
    block.msg.text = text;
    block.msg.capacity = static_cast<uint16_t>(capacity);
    block.msg.length = static_cast<uint16_t>(std::strlen(text));
}

} // namespace

int scr_rt_task_id(void) {
    return 0;
}

int scr_get_tag_type(TagId id) {
    int16_t type = -1;
    if (qvk_tag_types(&id, 1, &type, 0) != 0) {
        scr_raise_key(-6, "gro_egettagtype", "");
    }
    return type;
}

// ---- construction -----------------------------------------------------------------

RtdbTagVar::RtdbTagVar() {
    // Zeroing comes first because reset_reference keeps the index half of whatever TagId the bytes
    // hold.
    std::memset(ref_.bytes, 0, sizeof ref_.bytes);
    reset_reference();
}

RtdbTagVar::RtdbTagVar(const uString& name) : RtdbTagVar() {
    // The name goes in before resolve, which reads it back from the reference. A name over 48
    // characters is therefore looked up, and reported on failure, in its cut form.
    set_name(name.c_str());
    resolve();
}

RtdbTagVar::RtdbTagVar(const TagRef& ref) : ref_(ref) {
    // In the run-time program a reference whose TagId is unresolved or of unknown type is looked
    // up by name here, so this constructor can raise.
    if (needs_no_lookup() == 0) {
        resolve();
    }
}

RtdbTagVar::RtdbTagVar(const RtdbTagVar& other) : uObject(other), ref_(other.ref_) {
    // A lookup here can fill the dimension count, but the trigger id stays -1; clone carries both
    // over.
    if (needs_no_lookup() == 0) {
        resolve();
    }
}

RtdbTagVar::RtdbTagVar(const uString& element_name, const RtdbTagVar& array) {
    std::memset(ref_.bytes, 0, sizeof ref_.bytes);
    set_name(element_name.c_str());
    TagNameRec rec;
    TagId id = tagref_id(&ref_);
    // The element's TagId is worked out from the array's, without a lookup by name. Only resolve
    // fills dims_, so an array object that has not resolved itself passes an empty dimension text.
    if (tagname_parse(&rec, element_name.c_str()) == 0) {
        tagname_element_id(&rec, array.tag_id(), array.dims_, &id);
    }
    tagref_set_id(&ref_, id);
    ref_.bytes[TAGREF_KIND_OFFSET] = array.ref_.bytes[TAGREF_KIND_OFFSET];
}

uObject* RtdbTagVar::clone() const {
    RtdbTagVar* copy = uNew<RtdbTagVar>(ref_);
    // The constructor may have resolved and set a count of its own; the source's count replaces
    // it.
    copy->dims_count_ = dims_count_;
    copy->trigger_id_ = trigger_id_;
    return copy;
}

RtdbTagVar& RtdbTagVar::operator=(const RtdbTagVar& other) {
    ref_ = other.ref_;
    dims_count_ = other.dims_count_;
    trigger_id_ = other.trigger_id_;
    return *this;
}

void RtdbTagVar::set_name(const char* name) {
    // Clearing the whole text field first keeps the tail of a longer earlier name out of the
    // stored bytes.
    std::memset(ref_.bytes + TAGREF_TEXT_OFFSET, 0, TAGREF_TEXT_SIZE);
    std::size_t n = std::strlen(name);
    if (n > SCR_TAGVAR_NAME_MAX) {
        n = SCR_TAGVAR_NAME_MAX;
    }
    std::memcpy(ref_.bytes + TAGREF_TEXT_OFFSET, name, n);
}

uString RtdbTagVar::name() const {
    char buf[TAGREF_TEXT_SIZE];
    tagref_get_text(&ref_, buf);
    return uString(buf);
}

// ---- state ----------------------------------------------------------------------

int RtdbTagVar::is_unresolved() const {
    return tagid_table(tag_id()) == 0xFFFF ? 1 : 0;
}

void RtdbTagVar::reset_reference() {
    tagref_set_id(&ref_, tagid_make(0xFFFF, tagid_index(tag_id())));
    ref_.bytes[TAGREF_KIND_OFFSET] = 1;
}

int RtdbTagVar::tag_type() const {
    // An unresolved id is not put to the kernel, where a refusal would raise. The -1 makes
    // needs_no_lookup answer 0, which leads its callers to resolve.
    if (is_unresolved() != 0) {
        return -1;
    }
    return scr_get_tag_type(tag_id());
}

int RtdbTagVar::needs_no_lookup() const {
    // This test comes first so that other programs do not reach the kernel's type query. In the
    // run-time program each call with a resolved id costs one such query.
    if (host_program_kind() != PK_RUNTIME) {
        return 1;
    }
    int type = tag_type();
    return type >= 0 && type <= 4 ? 1 : 0;
}

void RtdbTagVar::resolve() {
    if (host_program_kind() != PK_RUNTIME) {
        return;
    }
    uString text = name();
    // The lookup fills locals, and the members are set only after both the lookup and the type
    // check have passed. A raise in between leaves the variable as it was.
    TagId id = 0;
    int count = -1;
    char dims[TAGREF_DIMS_SIZE] = {};
    if (tagref_resolve(text.c_str(), &id, &count, dims) != 0) {
        scr_raise_key(-6, "gro_elkptagname", "s", text.c_str());
    }
    int type = scr_get_tag_type(id);
    if (type < 0 || type > 4) {
        scr_raise_key(-5, "gro_eunktagtype", "d", type);
    }
    tagref_set_id(&ref_, id);
    dims_count_ = static_cast<int16_t>(count);
    // A dimension text of more than 16 characters is cut so that its NUL fits.
    std::snprintf(dims_, sizeof dims_, "%s", dims);
}

void RtdbTagVar::resolve_in(CtFile* objects) {
    if (host_program_kind() != PK_RUNTIME) {
        return;
    }
    uString text = name();
    TagId id = tag_id();
    int count = dims_count_;
    char dims[TAGREF_DIMS_SIZE] = {};
    if (tagref_resolve_in(text.c_str(), &id, &count, dims, objects) == 0) {
        tagref_set_id(&ref_, id);
        dims_count_ = static_cast<int16_t>(count);
    }
}

void RtdbTagVar::set_dimension_count(int n) {
    if (n != -1) {
        dims_count_ = static_cast<int16_t>(n);
    } else if (dims_count_ == -1) {
        // Outside the run-time program resolve returns at once, so the count stays -1 and is_array
        // answers 0.
        resolve();
    }
}

int RtdbTagVar::dimension_count() {
    set_dimension_count(-1);
    return dims_count_;
}

int RtdbTagVar::kernel_query() {
    if (needs_no_lookup() == 0) {
        resolve();
    }
    TagId id = tag_id();
    uint32_t result = 0;
    qvk_tag_query(scr_rt_task_id(), &id, 1, &result);
    return static_cast<int>(result & 0xFFFF);
}

// ---- values -------------------------------------------------------------------------

RtValueBlock* RtdbTagVar::read() {
    if (needs_no_lookup() == 0) {
        resolve();
    }
    // The clear also wipes the message fields, so the text buffer has to be attached again after
    // it. That is done for every tag, since the type is looked at only after the read.
    std::memset(&g_read_block, 0, sizeof g_read_block);
    g_read_text[0] = 0;
    g_read_block.msg.text = g_read_text;
    g_read_block.msg.capacity = SCR_TAGVAR_READ_TEXT;
    g_read_block.msg.length = 0;
    TagId id = tag_id();
    if (host_rt_read(scr_rt_task_id(), &id, 1, &g_read_block) != 0) {
        raise_efunc("qv_read");
    }
    return &g_read_block;
}

namespace {

// The message text of the read block, terminated within its buffer.
const char* read_text(const RtValueBlock* b) {
    // Keeps the NUL inside the buffer whatever length the read reports: length 5 puts it at index
    // 5, length 4096 or more at 4095, the last byte.
    int n = b->msg.length < SCR_TAGVAR_READ_TEXT ? b->msg.length : SCR_TAGVAR_READ_TEXT - 1;
    g_read_text[n] = 0;
    return g_read_text;
}

} // namespace

namespace {

// value truncated toward zero and held to [lo, hi]; NaN gives 0.
int64_t trunc_within(double value, int64_t lo, int64_t hi) {
    // NaN has to be sorted out first: both comparisons below are false for it, and casting it to
    // an integer is undefined.
    if (std::isnan(value))
        return 0;
    double t = std::trunc(value);
    if (t <= static_cast<double>(lo))
        return lo;
    // The limits are tested on the double, before the cast. INT64_MAX as a double rounds up to
    // 2^63, which no int64_t can hold, so the test must be >= and not >.
    if (t >= static_cast<double>(hi))
        return hi;
    return static_cast<int64_t>(t);
}

// A double as a long: truncated toward zero, held to the long's range.
int32_t double_to_long(double value) {
    // For example, 3e9 gives 2147483647 and -3.7 gives -3.
    return static_cast<int32_t>(trunc_within(value, INT32_MIN, INT32_MAX));
}

// A double as a 16-bit value: the low 16 bits of the value truncated toward
// zero (held to the 64-bit range first).
int16_t double_to_low16(double value) {
    // Wraps where double_to_long would hold at the limit: 70000.9 is truncated to 70000, whose low
    // 16 bits are 4464.
    uint64_t bits = static_cast<uint64_t>(trunc_within(value, INT64_MIN, INT64_MAX));
    return static_cast<int16_t>(bits & 0xFFFF);
}

} // namespace

int32_t RtdbTagVar::get_long() {
    // The read comes before tag_type because it resolves the variable when needed; the type asked
    // for is then that of the tag just read.
    RtValueBlock* b = read();
    switch (int type = tag_type()) {
    case 0:
    case 1:
        return b->i16;
    case 2:
        return double_to_long(b->f64);
    case 3:
        // A text that does not start with a number gives 0.
        return static_cast<int32_t>(std::atol(read_text(b)));
    case 4:
        return b->i32;
    default:
        scr_raise_key(-6, "gro_eunktagtype", "d", type);
    }
}

double RtdbTagVar::get_double() {
    RtValueBlock* b = read();
    switch (int type = tag_type()) {
    case 0:
    case 1:
        return b->i16;
    case 2:
        return b->f64;
    case 3:
        return std::atof(read_text(b));
    case 4:
        return b->i32;
    default:
        scr_raise_key(-6, "gro_eunktagtype", "d", type);
    }
}

void RtdbTagVar::get_text(uString& out) {
    RtValueBlock* b = read();
    char buf[64];
    switch (int type = tag_type()) {
    case 0:
    case 1:
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(b->i16));
        out = buf;
        break;
    case 2:
        // Ten significant digits are kept, so 1234567.891234 becomes "1234567.891".
        std::snprintf(buf, sizeof buf, "%.10g", b->f64);
        out = buf;
        break;
    case 3:
        out = read_text(b);
        break;
    case 4:
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(b->i32));
        out = buf;
        break;
    default:
        scr_raise_key(-6, "gro_eunktagtype", "d", type);
    }
}

// Makes no lookup of its own and sends the TagId as it stands. The caller must have resolved the
// variable and filled the block member that fits the tag's type.
void RtdbTagVar::write(RtValueBlock* block, int forced) {
    TagId id = tag_id();
    int task = scr_rt_task_id();
    if (forced != 0) {
        if (host_rt_forced_write(task, &id, 1, block) != 0) {
            raise_efunc("qv_forced_write");
        }
    } else if (host_rt_write(task, &id, 1, block) != 0) {
        raise_efunc("qv_write");
    }
}

void RtdbTagVar::set_long(int32_t value, int forced) {
    if (needs_no_lookup() == 0) {
        resolve();
    }
    RtValueBlock b;
    std::memset(&b, 0, sizeof b);
    switch (int type = tag_type()) {
    case 0:
    case 1:
        // The value wraps and is not held at a limit: 70000 is written as 4464.
        b.i16 = static_cast<int16_t>(value & 0xFFFF);
        break;
    case 2:
        b.f64 = value;
        break;
    case 3:
        std::snprintf(g_long_text, sizeof g_long_text, "%d", static_cast<int>(value));
        set_message(b, g_long_text, SCR_TAGVAR_NUMBER_TEXT);
        break;
    case 4:
        b.i32 = value;
        break;
    default:
        scr_raise_key(-6, "gro_unktagtype", "d", type);
    }
    write(&b, forced);
}

void RtdbTagVar::set_double(double value, int forced) {
    if (needs_no_lookup() == 0) {
        resolve();
    }
    RtValueBlock b;
    std::memset(&b, 0, sizeof b);
    switch (int type = tag_type()) {
    case 0:
    case 1:
        b.i16 = double_to_low16(value);
        break;
    case 2:
        b.f64 = value;
        break;
    case 3:
        std::snprintf(g_double_text, sizeof g_double_text, "%.10g", value);
        set_message(b, g_double_text, SCR_TAGVAR_NUMBER_TEXT);
        break;
    case 4:
        // Out-of-range values differ by type: 3e9 is held at 2147483647 here, while an analog tag
        // gets its low 16 bits, 24064.
        b.i32 = double_to_long(value);
        break;
    default:
        scr_raise_key(-6, "gro_unktagtype", "d", type);
    }
    write(&b, forced);
}

void RtdbTagVar::set_text(const char* text, int forced) {
    if (needs_no_lookup() == 0) {
        resolve();
    }
    // Null counts as an empty text, which the conversions below turn into 0 for a numeric tag.
    if (text == nullptr) {
        text = "";
    }
    RtValueBlock b;
    std::memset(&b, 0, sizeof b);
    switch (int type = tag_type()) {
    case 0:
    case 1:
        // The text "40000" is written as -25536, the signed reading of its low 16 bits.
        b.i16 = static_cast<int16_t>(std::atol(text) & 0xFFFF);
        break;
    case 2:
        b.f64 = std::atof(text);
        break;
    case 3:
        // A text over 4095 characters is cut to leave room for the NUL, and set_message then
        // measures the cut text.
        std::snprintf(g_write_text, sizeof g_write_text, "%s", text);
        set_message(b, g_write_text, SCR_TAGVAR_WRITE_TEXT);
        break;
    case 4:
        b.i32 = static_cast<int32_t>(std::atol(text));
        break;
    default:
        scr_raise_key(-6, "gro_unktagtype", "d", type);
    }
    write(&b, forced);
}

// ---- the list -------------------------------------------------------------------------

int RtdbTagList::contains_var(const RtdbTagVar& var) const {
    // Only the name decides; the TagId and trigger id of var play no part.
    return find_by_name(var.name().c_str()) != nullptr ? 1 : 0;
}

int RtdbTagList::contains_name(const char* name) const {
    return find_by_name(name) != nullptr ? 1 : 0;
}

int RtdbTagList::contains_tag_id(TagId id) const {
    return find_by_tag_id(id) != nullptr ? 1 : 0;
}

RtdbTagVar* RtdbTagList::find_by_tag_id(TagId id) const {
    uIterator it;
    for (RtdbTagVar* v = first(it); v != nullptr; v = next(it)) {
        // Default-constructed variables share one unresolved TagId, so a search for that id finds
        // just the first of them.
        if (v->tag_id() == id) {
            return v;
        }
    }
    return nullptr;
}

RtdbTagVar* RtdbTagList::find_by_name(const char* name) const {
    // This check also lets contains_name answer 0 for a null name.
    if (name == nullptr) {
        return nullptr;
    }
    uIterator it;
    for (RtdbTagVar* v = first(it); v != nullptr; v = next(it)) {
        if (std::strcmp(v->name().c_str(), name) == 0) {
            return v;
        }
    }
    return nullptr;
}

RtdbTagVar* RtdbTagList::find_by_id(int16_t trigger_id) const {
    uIterator it;
    for (RtdbTagVar* v = first(it); v != nullptr; v = next(it)) {
        // Since -1 marks a variable without a trigger id, searching for -1 gives the first such
        // variable.
        if (v->trigger_id() == trigger_id) {
            return v;
        }
    }
    return nullptr;
}
