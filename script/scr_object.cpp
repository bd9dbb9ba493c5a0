/*
 * Keeps one script with its source text, event subscriptions, compiled code and the tag and object
 * lists found in it, and turns the text into code on demand. Text comes in through set_script or
 * import_text. Compiling resolves references, collects the tags and objects used, puts a generated
 * prologue in front and passes the result to the engine. Renames and imports rewrite the names in
 * the source and then compile, while set_script leaves compiling to the caller. Entry points are
 * looked up by a prefix built from the drawing and object names, so the names must be current
 * before a compile.
 */
#include "script/scr_object.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "script/scr_engine.h"
#include "script/scr_event.h"

namespace {

uString g_lower_domain; // the lower-cased domain of the last domain(1) call

// The GUI events that need the pointer: pointing, clicks and the mouse.
const int k_click_events[] = {SCR_GEV_BEGINPOINTEDAT, SCR_GEV_CLICK, SCR_GEV_ENDPOINTEDAT,
                              SCR_GEV_MOUSEDOWN,      SCR_GEV_MOUSEMOVE, SCR_GEV_MOUSEUP};

// An empty string counts as blank. The cast is needed because isspace is undefined for negative
// char values.
int is_blank(const char* s) {
    for (; *s != 0; s++) {
        if (std::isspace(static_cast<unsigned char>(*s)) == 0) {
            return 0;
        }
    }
    return 1;
}

// With a null sig the message is copied through "%s", so a percent sign in it is not taken as a
// format. Only code and text are set; the error's line stays as it was.
void set_error_key(uErrorInfo& error, int32_t code, const char* key, const char* sig, int arg) {
    char text[1100];
    if (sig != nullptr) {
        scr_format_key(text, sizeof text, key, sig, arg);
    } else {
        std::snprintf(text, sizeof text, "%s", uMsgText(key));
    }
    error.code = code;
    error.text = text;
}

} // namespace

// ---- life -------------------------------------------------------------------------------------

ScriptObject::ScriptObject(DrawingRecord* drawing, ObjRecord* object, const char* domain, const char* name)
    : domain_(domain), drawing_name_(name), drawing_(drawing), object_(object) {}

ScriptObject::~ScriptObject() = default;

// The target keeps its own TSO pointer and reference count; the drawing pointer is taken over. The
// copy always counts as not started, even when the other script is running.
void ScriptObject::copy_from(const ScriptObject& other) {
    if (&other == this) {
        return;
    }
    domain_ = other.domain_;
    drawing_name_ = other.drawing_name_;
    unloaded = other.unloaded;
    gui_subs.assign(other.gui_subs);
    tag_events.copy_from(other.tag_events);
    error = other.error;
    editor_link = other.editor_link;
    source.drawing = other.source.drawing;
    source.object = other.source.object;
    source.text = other.source.text;
    code = other.code;
    tags.copy_from(other.tags);
    objects = other.objects;
    drawing_ = other.drawing_;
    started = 0;
}

// The null names are placeholders that copy_from fills. The TSO is passed here because copy_from
// does not carry it over.
uObject* ScriptObject::clone() const {
    ScriptObject* s = uNew<ScriptObject>(drawing_, object_, nullptr, nullptr);
    s->copy_from(*this);
    return s;
}

// Returns 1 when the last reference went and the object was deleted; the caller must not use the
// pointer after that.
int ScriptObject::release() {
    refs_--;
    if (refs_ <= 0) {
        delete this;
        return 1;
    }
    return 0;
}

// The TSO's data begins with the bytes of the ScriptObject pointer, hence the memcpy. A null
// object, one of another type and a TSO holding a null pointer all end in the same -6 exception.
ScriptObject* scr_get_script_object(ObjRecord* tso) {
    ScriptObject* s = nullptr;
    if (tso != nullptr && gobj_type(tso) == GT_TSO) {
        std::memcpy(&s, gobj_data(tso), sizeof s);
    }
    if (s == nullptr) {
        uRaiseKey(-6, "gro_notsobj", tso != nullptr ? tso->id : uMsgText("gro_blank"));
    }
    return s;
}

// ---- names ------------------------------------------------------------------------------------

const char* ScriptObject::domain(int lower) const {
    if (lower == 0) {
        return domain_.c_str();
    }
    // All script objects share this buffer, so the next domain(1) call on any of them overwrites
    // the result; copy it to keep it.
    g_lower_domain = domain_;
    g_lower_domain.to_lower();
    return g_lower_domain.c_str();
}

const char* ScriptObject::object_name() const {
    // An unloaded script answers from its saved name without touching object_.
    if (unloaded != 0 || object_ == nullptr) {
        return unloaded != 0 ? saved_name_.c_str() : "";
    }
    // The extra byte guarantees a terminator even when the identifier fills its whole field. The
    // result lives in name_ and is rewritten by the next call.
    static_assert(sizeof name_ == sizeof object_->id + 1);
    std::memcpy(name_, object_->id, sizeof object_->id);
    name_[sizeof object_->id] = 0;
    return name_;
}

void ScriptObject::set_drawing_and_object(DrawingRecord* drawing, ObjRecord* object) {
    drawing_ = drawing;
    object_ = object;
}

void ScriptObject::entry_prefix(uString& out) const {
    out = scr_identifier_prefix(drawing_name_.c_str(), object_name(), nullptr);
}

int ScriptObject::sub_line(const char* suffix) const {
    uString name;
    entry_prefix(name);
    name += suffix;
    return code.procedure_line(name.c_str());
}

int ScriptObject::has_startup_sub() const {
    if (code.has_code() == 0) {
        return 0;
    }
    kvb_entry e;
    std::memset(&e, 0, sizeof e);
    uString name;
    entry_prefix(name);
    name += SCR_STARTUP_SUFFIX;
    std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
    // check_entry answers 0 when the entry is there, so its result is turned round.
    return code.check_entry(&e) == 0 ? 1 : 0;
}

// ---- compiling --------------------------------------------------------------------------------

int scr_compile_prologued(const char* text, void** code, uErrorInfo& error) {
    uErrorInfo& last = scr_last_compile_result();
    // The engine's last result is cleared first, so that an error found there after the call
    // belongs to this compile.
    last.clear();
    error.clear();
    if (text == nullptr || *text == 0) {
        set_error_key(error, -1, "gro_badsrc_empty", nullptr, 0);
        return -1;
    }
    kvb_engine* engine = scr_engine();
    if (engine == nullptr) {
        set_error_key(error, -1, "gro_badcompunk", "d", -1);
        return -1;
    }
    int32_t r = scr_compile_source(engine, text, code);
    if (r == KVB_OK) {
        return 0;
    }
    // The engine's own error wins. Only when it left no code is one made from r: the empty-source
    // message if there was no program and no error text, else the unknown-error message with r as
    // its number.
    error = last;
    if (error.code == 0) {
        if (r == KVB_NO_PROGRAM && is_blank(error.text.c_str()) != 0) {
            set_error_key(error, r, "gro_badsrc_empty", nullptr, 0);
        } else {
            set_error_key(error, r, "gro_badcompunk", "d", r);
        }
    }
    return -1;
}

int ScriptObject::compile(ObjRecord* scripted, int keep_lists) {
    uException::reset();
    try {
        // Cleared before anything can fail and set again only after the code is stored, so each
        // early return leaves the script marked as not compiled.
        compiled_ok = 0;
        error.clear();
        code.clear();
        // With keep_lists set, the lists already held go into the prologue in place of ones found
        // in the source.
        if (keep_lists == 0) {
            tags.clear();
            objects.clear();
        }
        int library = drw_is_library_source(drawing_name_.c_str());
        if (source.resolve_template_refs(scripted, error) != 0) {
            return -1;
        }
        // Object paths are resolved against a drawing, and a library belongs to none.
        if (library == 0) {
            int r = scr_resolve_object_paths(source, drawing_, scripted, error);
            if (r != 0) {
                return error.code != 0 ? error.code : r;
            }
        }
        if (keep_lists == 0) {
            source.find_used_tags_and_objects(scripted, tags, objects);
        }
        uString prefix;
        entry_prefix(prefix);
        uString text;
        int prologue_lines = 0;
        scr_generate_prologue(source, library, tags, objects, prefix.c_str(), source.resolved, text,
                              &prologue_lines, scripted);
        void* compiled = nullptr;
        if (scr_compile_prologued(text.c_str(), &compiled, error) != 0) {
            // A failed compile empties both lists even when keep_lists was set, so a later call
            // with keep_lists would start from empty ones.
            tags.clear();
            objects.clear();
            if (error.line >= 1) {
                error.line -= prologue_lines;
            }
            return error.code != 0 ? error.code : -1;
        }
        code.set_code(compiled, prologue_lines);
        kvb_free(compiled);
        compiled_ok = 1;
        return 0;
    } catch (...) {
        // An exception from any step becomes a -1 result with its text in error; the reset at the
        // top keeps an earlier exception's text out.
        uException::check();
        error.set_text(uException::text());
        compiled_ok = 0;
        return -1;
    }
}

// Stores the new text and subscriptions without compiling: code, tags and objects still belong to
// the previous text until compile runs. Null events drop the existing trigger groups.
void ScriptObject::set_script(DrawingRecord* drawing, ObjRecord* scripted, const char* text,
                              const char* const* gui_names, const TriggerGroupList* events) {
    if (drawing != nullptr) {
        drawing->window_flags |= SCR_DRW_MODIFIED;
        if (drawing->objects != nullptr) {
            drawing->objects->flags |= SCR_ROOT_SCRIPTED;
        }
    }
    if (scripted != nullptr) {
        scripted->flags |= SCR_OBJ_SCRIPTED;
    }
    source.set(drawing_name_.c_str(), object_name(), text);
    gui_subs.set_names(gui_names);
    if (events != nullptr) {
        tag_events.copy_from(*events);
    } else {
        tag_events.clear();
    }
}

// The prefix in the source is renamed before compiling, and the lists are built afresh. A null
// drawing keeps the current one; without a scripted object the script's own object name is used.
int ScriptObject::rename_and_compile(DrawingRecord* drawing, ObjRecord* scripted) {
    if (drawing != nullptr) {
        drawing_ = drawing;
    }
    const char* id = scripted != nullptr ? scripted->id : object_name();
    source.rename_prefix(drawing_name_.c_str(), id);
    return compile(scripted, 0);
}

// Bit 1 of the flags takes the new domain and bit 2 the new name, so 3 takes both. The script is
// compiled again whatever the flags are.
int ScriptObject::on_drawing_renamed(DrawingRecord* drawing, ObjRecord* scripted, const ScrRenameRecord& rec) {
    if ((rec.flags & 1) != 0) {
        domain_ = rec.domain;
    }
    if ((rec.flags & 2) != 0) {
        drawing_name_ = rec.name;
    }
    return rename_and_compile(drawing, scripted);
}

// ---- events -----------------------------------------------------------------------------------

// activate, unload, post_event and watch_triggers: script/scr_rtevents.cpp.

int ScriptObject::has_click_events() const {
    for (int id : k_click_events) {
        if (gui_subs.has_sub(id) != 0) {
            return 1;
        }
    }
    return 0;
}

// The rectangle tested is that of the TSO's parent, the object the script is attached to. Without
// a parent no point hits.
int ScriptObject::hit_test(const GobjPoint& p) const {
    if (object_ == nullptr || object_->parent == nullptr) {
        return 0;
    }
    return gobj_rect_has_point(&object_->parent->rect, &p) != 0 ? 1 : 0;
}

int ScriptObject::source_is_blank() const {
    return is_blank(source.text.c_str());
}

// ---- the object section of interchange files -------------------------------------------------

int ScriptObject::import_text(uTextFile& reader) {
    // Read into copies first: a section that breaks off leaves the script
    // as it was.
    GuiSubSet subs;
    TriggerGroupList events;
    ScriptSource text;
    subs.import_text(reader);
    events.import_text(reader);
    if (text.import_text(reader) == 0) {
        uRaiseKey(UEX_FILE, "gro_badimpfile", reader.path());
    }
    // Reached only once all three parts were read. From here the old script is gone, and a compile
    // error does not bring it back.
    gui_subs = subs;
    tag_events.copy_from(events);
    source.assign(text);
    ObjRecord* scripted = object_ != nullptr ? object_->parent : nullptr;
    const char* id = scripted != nullptr ? scripted->id : object_name();
    source.rename_prefix(drawing_name_.c_str(), id);
    if (compile(scripted, 0) == 0) {
        return 0;
    }
    // Code -2, used for running out of memory, shows no box, but the result is still 1. The line
    // shown already counts from the script's own first line.
    if (error.code != -2) {
        char text_out[1024];
        scr_format_key(text_out, sizeof text_out, "gro_impcomperr", "sssdds", domain(),
                       drawing_name(), object_name(), static_cast<int>(error.code),
                       static_cast<int>(error.line), error.text.c_str());
        scr_message_box(text_out, uMsgText("gro_warning"));
    }
    return 1;
}

// The order must stay the one import_text reads: subscriptions, trigger groups, then source.
void ScriptObject::export_text(ScrLineOutput& out) const {
    gui_subs.export_text(out);
    tag_events.export_text(out);
    source.export_text(out);
}
