// kvb_engine: instances, definition sets and extensions, compiling, control
// codes, scripts and their inspection.
#include "outside/kvbasic/kvb_int.h"

#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Instances

kvb_engine* kvb_create_engine(int mode, int reserved1, int32_t* error, int reserved2, int n) {
    (void)reserved1;
    (void)reserved2;
    kvb_engine* e = new (std::nothrow) kvb_engine();
    // The result code is written before the null test, so a caller that passed error gets 1 on a
    // failed allocation as well as 0 on success. A null error pointer is accepted.
    if (error)
        *error = e ? 0 : 1;
    if (!e)
        return nullptr;
    e->magic = KVBI_MAGIC_ENGINE;
    e->mode = mode;
    e->capacity = n;
    // Zero means no limit: kvb_compile compares sizes just when this is nonzero.
    e->size_limit = 0;
    e->on_compile = nullptr;
    e->on_runtime = nullptr;
    e->owner = 0;
    std::memset(e->options, 0, sizeof e->options);
    return e;
}

void kvb_destroy_engine(kvb_engine* engine) {
    if (!engine)
        return;
    engine->magic = 0;
    delete engine;
}

// ---------------------------------------------------------------------------
// Definition sets

kvb_defset* kvb_new_definition_set() {
    // A failed allocation gives null, which the define calls and kvb_build_definition_table answer
    // with 0. A caller may therefore run its whole sequence of definitions and test just the final
    // build result.
    return new (std::nothrow) kvb_defset();
}

void kvb_free_definition_set(kvb_defset* set) {
    delete set;
}

namespace {

// Accepts 1 to 80 characters; null and the empty string fail. The 80 agrees with the cut made for
// entry names and for class names in records.
bool good_name(const char* name) {
    return name && *name && std::strlen(name) <= 80;
}

// Returns the member list of the class defined last, or null while current is negative, when no
// class has been opened. The pointer leads into the classes vector, so adding another class may
// invalidate it; use it at once and don't keep it.
std::vector<kvbi_member>* current_members(kvb_defset* set) {
    if (set->current < 0)
        return nullptr;
    return &set->ext.classes[set->current].members;
}

// Common end of the member definitions. A refused member sets the bad flag, which is not cleared
// here, so the later build fails even if the caller ignored this 0. For members of a class,
// kvb_define_class must have come first, otherwise there is no list and the set goes bad.
int add_member(kvb_defset* set, bool in_class, kvbi_member m, const int* arg_types) {
    if (!set)
        return 0;
    // A null name has become an empty string in member() and is refused here. With most 0,
    // arg_types may be null; otherwise it must hold at least most entries, as the loop below reads
    // that many, optional arguments included. For least 1 and most 3 it reads entries 0 to 2.
    if (!good_name(m.name.c_str()) || m.least < 0 || m.most < m.least || m.most > 64 ||
        (m.most > 0 && !arg_types)) {
        set->bad = true;
        return 0;
    }
    for (int i = 0; i < m.most; i++)
        m.arg_types.push_back(arg_types[i]);
    std::vector<kvbi_member>* list = in_class ? current_members(set) : &set->ext.globals;
    if (!list) {
        set->bad = true;
        return 0;
    }
    list->push_back(m);
    return 1;
}

// Turns null strings into empty ones, since a std::string can't be built from null. An empty class
// name later counts as an object of no particular class. The argument types are left out and are
// added by add_member after its range checks.
kvbi_member member(int kind, int flags, const char* name, int id, int type, const char* cls,
                   int least, int most) {
    kvbi_member m;
    m.kind = kind;
    m.flags = flags;
    m.name = name ? name : "";
    m.id = id;
    m.type = type;
    m.class_name = cls ? cls : "";
    m.least = least;
    m.most = most;
    return m;
}

} // namespace

int kvb_define_constant(kvb_defset* set, const char* name, int type, const char* class_name,
                        int32_t value) {
    // Constants go to the globals even when a class is open, so their place among the class
    // definitions doesn't matter.
    kvbi_member m = member(KVBI_M_CONST, 0, name, 0, type, class_name, 0, 0);
    m.value = value;
    return add_member(set, false, m, nullptr);
}

int kvb_define_class(kvb_defset* set, const char* name, int class_id, int reserved) {
    (void)reserved;
    if (!set)
        return 0;
    if (!good_name(name)) {
        set->bad = true;
        return 0;
    }
    kvbi_class c;
    c.name = name;
    c.id = class_id;
    set->ext.classes.push_back(c);
    // Makes the new class the target of the property and method definitions that follow. An index
    // is kept rather than a pointer because push_back may move the classes.
    set->current = (int)set->ext.classes.size() - 1;
    return 1;
}

int kvb_define_property(kvb_defset* set, int flags, const char* name, int set_id, int get_id,
                        int type, const char* class_name) {
    // The read id is stored in the common id field and the write id in set_id, so both travel
    // through the table.
    kvbi_member m = member(KVBI_M_PROP, flags, name, get_id, type, class_name, 0, 0);
    m.set_id = set_id;
    return add_member(set, true, m, nullptr);
}

int kvb_define_indexed_property(kvb_defset* set, int flags, const char* name, int id, int type,
                                const char* class_name, int least, int most, const int* arg_types) {
    return add_member(set, true,
                      member(KVBI_M_INDEXED, flags, name, id, type, class_name, least, most),
                      arg_types);
}

int kvb_define_method(kvb_defset* set, int flags, const char* name, int id, int least, int most,
                      const int* arg_types) {
    // Type 0 and no class name: a method is recorded without a result type, as kvb_define_sub does
    // for globals.
    return add_member(set, true, member(KVBI_M_METHOD, flags, name, id, 0, nullptr, least, most),
                      arg_types);
}

int kvb_define_function(kvb_defset* set, int flags, const char* name, int id, int type,
                        const char* class_name, int least, int most, const int* arg_types) {
    return add_member(
        set, false, member(KVBI_M_FUNC, flags, name, id, type, class_name, least, most), arg_types);
}

int kvb_define_sub(kvb_defset* set, int flags, const char* name, int id, int least, int most,
                   const int* arg_types) {
    return add_member(set, false, member(KVBI_M_SUB, flags, name, id, 0, nullptr, least, most),
                      arg_types);
}

// --- definition tables: "KVDT", u16 version 1, then the globals and the
// classes, each member as u8 kind, i32 flags, set id, id, type, class name,
// least, most, u16 argument count and i32 types, i32 value; little-endian.

namespace {

// Writes four bytes, lowest first, whatever the byte order of the machine. The cast to unsigned
// keeps the shifts well defined for negative values: -2 becomes FE FF FF FF.
void w32(std::string& b, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back((char)(((uint32_t)v >> (8 * i)) & 0xFF));
}
void wstr(std::string& b, const std::string& s) {
    w32(b, (int32_t)s.size());
    b += s;
}
// The order and widths here must match TableReader::rmember field by field, because the table has
// no field tags. Name and class name follow the type, and the argument count takes 32 bits. A
// change to either side needs the same change in the other, and a new version number if old tables
// are to be told apart.
void wmember(std::string& b, const kvbi_member& m) {
    b.push_back((char)m.kind);
    w32(b, m.flags);
    w32(b, m.set_id);
    w32(b, m.id);
    w32(b, m.type);
    wstr(b, m.name);
    wstr(b, m.class_name);
    w32(b, m.least);
    w32(b, m.most);
    w32(b, (int32_t)m.arg_types.size());
    for (int t : m.arg_types)
        w32(b, t);
    w32(b, m.value);
}

// Bounds-checked cursor over the table body. A failed read clears ok, and nothing sets it again,
// so callers may do several reads and test once at the end. The position i stays at or below n,
// which keeps the subtraction n - i in rstr from wrapping.
struct TableReader {
    const unsigned char* p;
    size_t n;
    size_t i = 0;
    bool ok = true;
    int32_t r32() {
        if (i + 4 > n) {
            ok = false;
            return 0;
        }
        uint32_t v = (uint32_t)p[i] | ((uint32_t)p[i + 1] << 8) | ((uint32_t)p[i + 2] << 16) |
                     ((uint32_t)p[i + 3] << 24);
        i += 4;
        return (int32_t)v;
    }
    std::string rstr() {
        int32_t len = r32();
        // The length is tested against the bytes left before anything is copied. With 10 bytes
        // left, a length of 10 passes and 11 fails; a negative length is refused before the cast
        // to size_t could make it huge.
        if (!ok || len < 0 || (size_t)len > n - i) {
            ok = false;
            return {};
        }
        std::string s((const char*)p + i, (size_t)len);
        i += (size_t)len;
        return s;
    }
    bool rmember(kvbi_member* m) {
        if (i >= n)
            return ok = false;
        m->kind = p[i++];
        m->flags = r32();
        m->set_id = r32();
        m->id = r32();
        m->type = r32();
        m->name = rstr();
        m->class_name = rstr();
        m->least = r32();
        m->most = r32();
        int32_t k = r32();
        // The limit of 64 is the one add_member puts on most. It is tested before the loop, so a
        // damaged count can't make the list grow without bound.
        if (!ok || k < 0 || k > 64)
            return ok = false;
        for (int32_t j = 0; j < k; j++)
            m->arg_types.push_back(r32());
        m->value = r32();
        return ok;
    }
};

bool class_defined(const kvbi_ext& ext, const std::string& name) {
    for (const kvbi_class& c : ext.classes)
        if (kvbi_same(c.name, name))
            return true;
    return false;
}

// Checks that object types naming a class name one from the same set. It runs at build time rather
// than at definition, so a member may refer to a class defined after it. An object type with an
// empty class name passes.
bool classes_resolve(const kvbi_ext& ext, const std::vector<kvbi_member>& list) {
    for (const kvbi_member& m : list)
        if (m.type == KVB_OBJECT && !m.class_name.empty() && !class_defined(ext, m.class_name))
            return false;
    return true;
}

} // namespace

// Consumes the set: it is deleted on success and on failure, so the caller must neither use nor
// free it afterwards. The outputs are cleared first and are filled just on success. The block
// comes from malloc and is to be released with kvb_free.
int kvb_build_definition_table(kvb_defset* set, void** table, uint32_t* size) {
    if (table)
        *table = nullptr;
    if (size)
        *size = 0;
    if (!set)
        return 0;
    // A null table or size pointer makes the build fail here instead of returning early, so that
    // the set still reaches the delete below.
    bool ok = !set->bad && table && size && classes_resolve(set->ext, set->ext.globals);
    for (const kvbi_class& c : set->ext.classes)
        ok = ok && classes_resolve(set->ext, c.members);
    if (ok) {
        std::string b = "KVDT";
        b.push_back(1);
        b.push_back(0);
        w32(b, 0); // total size, filled below
        w32(b, (int32_t)set->ext.globals.size());
        for (const kvbi_member& m : set->ext.globals)
            wmember(b, m);
        w32(b, (int32_t)set->ext.classes.size());
        for (const kvbi_class& c : set->ext.classes) {
            wstr(b, c.name);
            w32(b, c.id);
            w32(b, (int32_t)c.members.size());
            for (const kvbi_member& m : c.members)
                wmember(b, m);
        }
        // Patches the total, header included, into bytes 6 to 9, behind the four letters and the
        // two version bytes. An empty set gives 10 header bytes and two zero counts, so 18, stored
        // as 12 00 00 00 in hex.
        for (int i = 0; i < 4; i++)
            b[6 + i] = (char)((b.size() >> (8 * i)) & 0xFF);
        void* block = std::malloc(b.size());
        if (block) {
            std::memcpy(block, b.data(), b.size());
            *table = block;
            *size = (uint32_t)b.size();
        } else {
            ok = false;
        }
    }
    delete set;
    return ok ? 1 : 0;
}

namespace {

// Decodes a table; false when it is not one.
bool read_table(const void* table, kvbi_ext* ext) {
    const unsigned char* p = (const unsigned char*)table;
    if (std::memcmp(p, "KVDT", 4) != 0 || p[4] != 1 || p[5] != 0)
        return false;
    // The function gets no size argument, so the length comes from the table itself. It counts the
    // 10 header bytes, hence the lower limit and the reader over total - 10 bytes.
    uint32_t total =
        (uint32_t)p[6] | ((uint32_t)p[7] << 8) | ((uint32_t)p[8] << 16) | ((uint32_t)p[9] << 24);
    if (total < 10)
        return false;
    TableReader r{p + 10, total - 10};
    int32_t ng = r.r32();
    if (ng < 0 || ng > 100000)
        return false;
    // The loop stops at the first failed read, so a large count in a short table doesn't run to
    // its end.
    for (int32_t i = 0; i < ng && r.ok; i++) {
        kvbi_member m;
        if (r.rmember(&m))
            ext->globals.push_back(m);
    }
    int32_t nc = r.r32();
    if (!r.ok || nc < 0 || nc > 100000)
        return false;
    for (int32_t i = 0; i < nc && r.ok; i++) {
        kvbi_class c;
        c.name = r.rstr();
        c.id = r.r32();
        int32_t nm = r.r32();
        if (nm < 0 || nm > 100000)
            return false;
        for (int32_t j = 0; j < nm && r.ok; j++) {
            kvbi_member m;
            if (r.rmember(&m))
                c.members.push_back(m);
        }
        ext->classes.push_back(c);
    }
    // The body must be used up exactly: leftover bytes make the table invalid just as missing ones
    // do. On false, ext may be partly filled and has to be discarded.
    return r.ok && r.i == r.n;
}

} // namespace

// Returns 0 when registered, 1 for bad arguments, 2 when the table can't be decoded and 3 when the
// name is taken.
int kvb_register_extension(kvb_engine* engine, const char* name, const void* table,
                           kvb_dispatch_fn dispatch) {
    if (!engine || !good_name(name) || !table)
        return 1;
    for (const kvbi_ext& e : engine->exts)
        if (kvbi_same(e.name, name))
            return 3;
    // Decoding goes into a local, so a bad table leaves the engine's list unchanged. The strings
    // and lists are copied out of the table, so the caller may free it after this call.
    kvbi_ext ext;
    if (!read_table(table, &ext))
        return 2;
    ext.name = name;
    ext.dispatch = dispatch;
    engine->exts.push_back(ext);
    return 0;
}

int kvb_unregister_extension(kvb_engine* engine, const char* name) {
    if (!engine || !name)
        return 1;
    for (size_t i = 0; i < engine->exts.size(); i++)
        if (kvbi_same(engine->exts[i].name, name)) {
            // Later extensions move down by one, so indexes into exts held elsewhere no longer
            // fit. Returning at once also keeps the loop from going on over the shifted list.
            engine->exts.erase(engine->exts.begin() + (long)i);
            return 0;
        }
    // An unknown name gives the same 1 as a null argument.
    return 1;
}

// Releases blocks made with malloc here, such as definition tables and compiled code, so that they
// are freed by the same C runtime that allocated them. Null is allowed.
void kvb_free(void* block) {
    std::free(block);
}

// ---------------------------------------------------------------------------
// Compiling

int32_t kvb_compile(kvb_compile_params* params) {
    if (!params)
        return KVB_ERR_BAD_PARAMS;
    // Cleared before any check, so code stays null on each failure return after this point.
    params->code = nullptr;
    kvb_engine* e = params->engine;
    // Passes the error to the compile callback if one is set and hands back the code, so a failing
    // path can notify and return in one statement.
    auto report = [&](int32_t code, int line, int col, const std::string& text) {
        if (e && e->on_compile)
            e->on_compile(e, text.c_str(), code, line, col);
        return code;
    };
    if (!params->text || !e || e->magic != KVBI_MAGIC_ENGINE)
        return report(KVB_ERR_BAD_PARAMS, 0, 0, "no source text or no engine instance");
    kvbi_module mod;
    int line = 0, col = 0;
    std::string msg;
    int r;
    try {
        size_t n = std::strlen(params->text);
        r = kvbi_compile(e, params->text, n, &mod, &line, &col, &msg);
        // KVB_NO_PROGRAM is returned without calling the callback; other results go through report
        // with their position.
        if (r != KVB_OK)
            return r == KVB_NO_PROGRAM ? r : report(r, line, col, msg);
        size_t size = kvbi_encoded_size(mod, n);
        // The encoded size is compared, not the length of the source. With a limit of 1000, a
        // program of 1000 bytes passes and one of 1001 is refused.
        if (e->size_limit && size > e->size_limit)
            return report(KVB_ERR_TOO_LARGE, 0, 0, "program too large");
        void* block = std::malloc(size);
        // malloc reports failure by null rather than by bad_alloc, so the catch below doesn't
        // cover it.
        if (!block)
            return report(KVB_ERR_NO_MEMORY, 0, 0, "out of memory");
        kvbi_encode_to(mod, params->text, n, block, size);
        params->code = block;
    } catch (const std::bad_alloc&) {
        return report(KVB_ERR_NO_MEMORY, 0, 0, "out of memory");
    }
    return KVB_OK;
}

// ---------------------------------------------------------------------------
// Control codes

intptr_t kvb_control(kvb_engine* e, int code, intptr_t value, void* pointer) {
    if (!e || e->magic != KVBI_MAGIC_ENGINE)
        return 0;
    // Unknown codes fall out of the switch and return 0, the same value as a failure. For codes 4
    // and 20 a 0 may also be the stored owner.
    switch (code) {
    case 0:
        // A negative value becomes 0, which turns the limit off.
        e->size_limit = value < 0 ? 0 : (uint32_t)value;
        return 1;
    case 2:
        e->on_runtime = (kvb_runtime_error_fn)pointer;
        return 1;
    // Swaps the owner and returns the previous one, so a caller can restore it later; the first
    // swap on a new engine returns 0. Code 20 reads the owner without changing it.
    case 4: {
        intptr_t old = e->owner;
        e->owner = value;
        return old;
    }
    case 7:
        e->on_compile = (kvb_compile_error_fn)pointer;
        return 1;
    // Codes 13 and 14 copy the options out and in. The caller's buffer must hold KVB_OPTIONS_SIZE
    // bytes, since no length is passed.
    case 13:
        if (!pointer)
            return 0;
        std::memcpy(pointer, e->options, KVB_OPTIONS_SIZE);
        return 1;
    case 14:
        if (!pointer)
            return 0;
        std::memcpy(e->options, pointer, KVB_OPTIONS_SIZE);
        return 1;
    case 20:
        return e->owner;
    }
    return 0;
}

// Tells engine, thread and compiled code apart by their first four bytes, so magic has to stay at
// the very start of the engine and thread structures. The casts select the matching overload;
// without them the call would come back here. For compiled code just code 0 is answered, with its
// size.
intptr_t kvb_control(const void* code_blob, int code, intptr_t value, void* pointer) {
    if (!code_blob)
        return 0;
    uint32_t magic;
    std::memcpy(&magic, code_blob, sizeof magic);
    if (magic == KVBI_MAGIC_ENGINE)
        return kvb_control((kvb_engine*)code_blob, code, value, pointer);
    if (magic == KVBI_MAGIC_THREAD)
        return kvb_control((kvb_thread*)code_blob, code, value, pointer);
    if (code == 0)
        return (intptr_t)kvbi_blob_size(code_blob);
    return 0;
}

// ---------------------------------------------------------------------------
// Scripts and inspection

namespace {
// Copies as much as fits and always terminates. With capacity 8, "out of memory" becomes "out of "
// and the zero. A null buffer or a capacity of 0 or less is ignored.
void set_text(char* text, int capacity, const char* what) {
    if (!text || capacity <= 0)
        return;
    size_t n = std::strlen(what);
    if (n >= (size_t)capacity)
        n = (size_t)capacity - 1;
    std::memcpy(text, what, n);
    text[n] = 0;
}
} // namespace

// Error is 0 on success, 1 when the data isn't recognised as compiled code, 2 when it is truncated
// or can't be decoded, and 3 when memory runs out. A message goes to text on failure, and text is
// emptied first so that success leaves it blank.
kvb_script* kvb_create_script(kvb_engine* engine, const void* code, size_t size, int32_t* error,
                              char* text, int capacity) {
    int32_t dummy;
    if (!error)
        error = &dummy;
    set_text(text, capacity, "");
    // The size is tested before the header is read, so a buffer that is too short is refused
    // without being looked at.
    uint32_t blob_size = size >= 36 ? kvbi_blob_size(code) : 0;
    if (!blob_size) {
        *error = 1;
        set_text(text, capacity, "not compiled code of this engine");
        return nullptr;
    }
    kvb_script* s = new (std::nothrow) kvb_script();
    if (!s) {
        *error = 3;
        set_text(text, capacity, "out of memory");
        return nullptr;
    }
    // The size stated in the blob may be smaller than the buffer but not larger. A blob of 500
    // bytes in a buffer of 512 is accepted and the last 12 bytes are dropped; in a buffer of 400
    // it counts as truncated.
    if (blob_size > size) {
        delete s;
        *error = 2;
        set_text(text, capacity, "damaged compiled code (truncated)");
        return nullptr;
    }
    try {
        s->engine = engine;
        // The script decodes its own copy, so the caller may release the buffer afterwards.
        s->blob.assign((const char*)code, blob_size);
        if (kvbi_decode(s->blob.data(), s->blob.size(), &s->mod) != 0) {
            delete s;
            *error = 2;
            set_text(text, capacity, "damaged compiled code");
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        delete s;
        *error = 3;
        set_text(text, capacity, "out of memory");
        return nullptr;
    }
    *error = 0;
    return s;
}

void kvb_destroy_script(kvb_script* script) {
    delete script;
}

// State of one enumeration. For a script, vars or mod points into the script, which must outlive
// the enumeration. For a blob, mod points at own in the same object, so the structure must not be
// copied or moved.
struct kvb_enum {
    int kind;                          // 1 variables, 2 procedures
    const std::vector<kvbi_var>* vars; // variables enumerated
    const kvbi_module* mod;            // procedures enumerated
    kvbi_module own;                   // decoded blob of a procedure enumeration on code
    size_t next;                       // index of the next item
};

// Delivers the first variable and opens the enumeration. Null means bad arguments, an unknown
// scope, no memory or an empty list, and then there is nothing to end. Otherwise the caller must
// finish with kvb_end_enumeration, even after the last item.
kvb_enum* kvb_first_variable(kvb_script* script, int32_t scope, uint8_t* rec) {
    if (!script || !rec)
        return nullptr;
    const std::vector<kvbi_var>* vars = nullptr;
    if (scope == KVB_SCOPE_GLOBAL)
        vars = &script->mod.globals;
    else if (scope == KVB_SCOPE_PRIVATE)
        vars = &script->mod.privates;
    else if (scope >= 0x100 && (size_t)(scope - 0x100) < script->mod.procs.size())
        vars = &script->mod.procs[(size_t)(scope - 0x100)].vars;
    if (!vars || vars->empty())
        return nullptr;
    kvb_enum* en = new (std::nothrow) kvb_enum();
    if (!en)
        return nullptr;
    en->kind = 1;
    en->vars = vars;
    en->mod = nullptr;
    // Item 0 is delivered by this call, so the next one starts at 1.
    en->next = 1;
    kvbi_fill_var(rec, (*vars)[0]);
    return en;
}

// The kind is tested before vars is touched, as a procedure enumeration has no variable list. With
// three variables this succeeds for items 1 and 2, then returns 0; the enumeration stays
// allocated.
int kvb_next_variable(kvb_enum* en, uint8_t* rec) {
    if (!en || en->kind != 1 || !rec || en->next >= en->vars->size())
        return 0;
    kvbi_fill_var(rec, (*en->vars)[en->next++]);
    return 1;
}

namespace {
// Takes over en, whose mod must already be set: it deletes it when there are no procedures, so
// callers must return the result and not touch en again.
kvb_enum* first_procedure(kvb_enum* en, uint8_t* rec) {
    if (en->mod->procs.empty()) {
        delete en;
        return nullptr;
    }
    en->kind = 2;
    en->next = 1;
    kvbi_fill_proc(rec, en->mod->procs[0], 0);
    return en;
}
} // namespace

kvb_enum* kvb_first_procedure(kvb_script* script, uint8_t* rec) {
    if (!script || !rec)
        return nullptr;
    kvb_enum* en = new (std::nothrow) kvb_enum();
    if (!en)
        return nullptr;
    en->mod = &script->mod;
    return first_procedure(en, rec);
}

kvb_enum* kvb_first_procedure(const void* code_blob, size_t size, uint8_t* rec) {
    if (!code_blob || !rec)
        return nullptr;
    kvb_enum* en = new (std::nothrow) kvb_enum();
    if (!en)
        return nullptr;
    // Decoding goes into the enumeration itself, so the blob isn't tied to a script and the module
    // lives until the enumeration ends.
    if (kvbi_decode(code_blob, size, &en->own) != 0) {
        delete en;
        return nullptr;
    }
    en->mod = &en->own;
    return first_procedure(en, rec);
}

int kvb_next_procedure(kvb_enum* en, uint8_t* rec) {
    if (!en || en->kind != 2 || !rec || en->next >= en->mod->procs.size())
        return 0;
    kvbi_fill_proc(rec, en->mod->procs[en->next], (int)en->next);
    en->next++;
    return 1;
}

void kvb_end_enumeration(kvb_enum* en) {
    delete en;
}

namespace {
// cref counts from 1, and 0 means no class, so cref 3 reads classes[2]. The upper bound is
// therefore inclusive.
bool prologue_tag_var(const kvb_script* s, const kvbi_var& v) {
    if (v.type != KVB_OBJECT || v.cref == 0 || v.cref > s->mod.classes.size())
        return false;
    const std::string& c = s->mod.classes[v.cref - 1];
    return kvbi_same(c, "RTDBObject") || kvbi_same(c, "RTDBObjectArray");
}
} // namespace

// Searches privates, globals, other names and then procedures, and the first match wins. A null
// rec just asks whether the name exists.
int kvb_find_variable(kvb_script* script, const char* name, uint8_t* rec) {
    if (!script || !name)
        return 0;
    std::string n(name);
    // a module-private variable may carry the name of a prologue tag variable
    // (it hides the tag in the module), so the privates are looked at first
    for (const kvbi_var& v : script->mod.privates)
        if (kvbi_same(v.name, n)) {
            if (rec)
                kvbi_fill_var(rec, v);
            return 1;
        }
    // A prologue tag variable is passed over, not treated as a miss: the search goes on, and the
    // same name may still be found among the others or the procedures.
    for (const kvbi_var& v : script->mod.globals)
        if (kvbi_same(v.name, n) && !prologue_tag_var(script, v)) {
            if (rec)
                kvbi_fill_var(rec, v);
            return 1;
        }
    // Matches that aren't variables are reported through this stand-alone record, with the name as
    // the caller wrote it and type 0.
    kvbi_var other;
    other.name = n;
    other.type = 0;
    for (const kvbi_name& o : script->mod.others)
        if (kvbi_same(o.name, n)) {
            if (rec)
                kvbi_fill_var(rec, other);
            return 1;
        }
    for (const kvbi_proc& p : script->mod.procs)
        if (kvbi_same(p.name, n)) {
            if (rec)
                kvbi_fill_var(rec, other);
            return 1;
        }
    return 0;
}

int kvb_object_class_name(kvb_script* script, uint16_t class_ref, uint8_t* rec) {
    if (!script || !rec || class_ref == 0 || class_ref > script->mod.classes.size())
        return 0;
    const std::string& c = script->mod.classes[class_ref - 1];
    // The name goes to offset 12 and is cut to 80 characters. A name of 100 characters fills bytes
    // 12 to 91 and puts the zero at 92, so rec needs at least 93 bytes.
    size_t n = c.size() > 80 ? 80 : c.size();
    std::memcpy(rec + 12, c.data(), n);
    rec[12 + n] = 0;
    return 1;
}

namespace {
// Entry names hold at most 80 characters: a longer procedure name is found by
// its first 80 (the records of this engine carry the same 80).
bool entry_name_is(const std::string& declared, const std::string& name) {
    return kvbi_same(declared.size() > 80 ? declared.substr(0, 80) : declared, name);
}
} // namespace

// Checks run from name to kind and result, then argument count, then argument types, and the first
// mismatch decides the code. On success, entry->check receives the procedure's index; on failure
// it is left as it was.
int kvb_check_entry_point(const void* code_blob, size_t size, kvb_entry* entry) {
    if (!entry)
        return 2;
    kvbi_module mod;
    if (kvbi_decode(code_blob, size, &mod) != 0)
        return 12;
    // strnlen stops at the end of the field, so a name that fills it without a closing zero is
    // still read correctly.
    std::string name(entry->name, strnlen(entry->name, sizeof entry->name));
    const kvbi_proc* p = nullptr;
    int index = -1;
    for (size_t i = 0; i < mod.procs.size(); i++)
        if (entry_name_is(mod.procs[i].name, name)) {
            p = &mod.procs[i];
            index = (int)i;
            break;
        }
    // A name that exists but isn't a procedure gives 9, and an unknown name gives 2.
    if (!p) {
        for (const kvbi_var& v : mod.globals)
            if (entry_name_is(v.name, name))
                return 9;
        for (const kvbi_var& v : mod.privates)
            if (entry_name_is(v.name, name))
                return 9;
        for (const kvbi_name& o : mod.others)
            if (entry_name_is(o.name, name))
                return 9;
        return 2;
    }
    // A result type of 0 asks for a procedure of kind 1; any other asks for kind 2 with exactly
    // that result.
    if (entry->result_type == 0 ? p->kind != 1 : (p->kind != 2 || p->result != entry->result_type))
        return 13;
    // A most of 0xFFFF means no upper limit. With least 1 and most 3, counts 0 and 4 give 11.
    if (entry->arg_count < p->least || (p->most != 0xFFFF && entry->arg_count > p->most))
        return 11;
    if (entry->arg_count > 0 && !entry->arg_types)
        return 10;
    size_t k = 0;
    // vars also holds variables that aren't parameters, so k counts just the parameters and picks
    // the matching argument record. Declared parameters beyond the passed count are skipped; the
    // count check has already allowed for them.
    for (const kvbi_var& v : p->vars) {
        if (!v.param || k >= entry->arg_count)
            continue;
        const uint8_t* r = entry->arg_types + k * KVB_ARGREC_SIZE;
        // The type is the first two bytes of the record, low byte first: 3 and 1 give 259. Variant
        // and array parameters accept any type here.
        int t = r[0] | (r[1] << 8);
        k++;
        if (v.type != KVB_VARIANT && !v.array && v.type != t)
            return 10;
    }
    entry->check = index;
    return 0;
}
