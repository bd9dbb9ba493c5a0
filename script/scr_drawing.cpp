// scr_drawing: compile, check, rename and look-up passes over the scripts
// of a drawing (see scr_drawing.h).
#include "script/scr_drawing.h"

#include <strings.h>

#include <cstring>

#include "anim/animtag.h"
#include "anim/ndisp.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/path.h"
#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "script/scr_code.h"
#include "script/scr_engine.h"
#include "script/scr_object.h"
#include "script/scr_scan.h"
#include "script/scr_tso.h"
#include "script/scr_xref.h"

namespace {

enum {
    STYLE_YES_NO = MBK_WARN_YES_NO,               // 39
    STYLE_YES_NO_CANCEL = MBK_WARN_YES_NO_CANCEL, // 40
    // Compared with the result of recompile, which takes it from the script's error information.
    ERR_TEMPLATE = -2,                            // an unresolved template reference
};

ObjRecord* root_of(DrawingRecord* drawing) {
    return drawing != nullptr ? drawing->objects : nullptr;
}

// The identifier of an object as a terminated text.
struct IdText {
    explicit IdText(const ObjRecord* obj) {
        // The identifier field has a fixed width and may fill it without a terminator, so the text
        // has one byte more.
        std::memcpy(text, obj->id, sizeof obj->id);
        text[sizeof obj->id] = 0;
    }
    char text[sizeof(ObjRecord::id) + 1];
};

// Marks the drawing, the ROOT and the scripted object as holding a script.
void mark_scripted(DrawingRecord* drawing, ObjRecord* tso) {
    if (ObjRecord* root = root_of(drawing)) {
        root->flags |= SCR_ROOT_SCRIPTED;
    }
    if (drawing != nullptr) {
        drawing->window_flags |= SCR_DRW_MODIFIED;
    }
    if (tso->parent != nullptr) {
        tso->parent->flags |= SCR_OBJ_SCRIPTED;
    }
}

// The texts of the anim catalogue (ANMERR, TS_BADOBJ, BADTS).
const char* anim_text(const char* key) {
    animtag_load_messages();
    return msg_lookup(key);
}

// Calls fn for every TSO below each top-level object from first on (only
// first when one_only is set).
template <class Fn> void for_each_tso(ObjRecord* first, int one_only, Fn fn) {
    // With one_only the step yields null, so the siblings of first are left out.
    for (ObjRecord* top = first; top != nullptr; top = one_only ? nullptr : top->next) {
        // These two hold the position of the walk and must start as null for each top-level
        // object.
        ObjRecord* members = nullptr;
        ObjRecord* attached = nullptr;
        for (ObjRecord* o = gobj_walk_next(top, &members, &attached); o != nullptr;
             o = gobj_walk_next(top, &members, &attached)) {
            // A false from fn ends the whole traversal, not just the current subtree; the passes
            // use this to stop on a cancel or a first failure.
            if (gobj_type(o) == GT_TSO && !fn(o)) {
                return;
            }
        }
    }
}

// One scripted object of a compile pass: cross-references out, compiled,
// back in.  0, or the compile's error code.
int recompile(DrawingRecord* drawing, ObjRecord* tso) {
    ScriptObject* so = scr_get_script_object(tso);
    // The references go out before the compile and come back after it whatever its result, so
    // those of a script that fails to compile are still entered.
    scr_remove_tag_xrefs(tso, 0);
    int rc = so->compile(tso->parent, 0);
    scr_add_tag_xrefs(tso, 0);
    (void)drawing;
    // The error information tells an unresolved template reference (-2)
    // from the other failures.
    return rc == 0 ? 0 : so->error.code != 0 ? so->error.code : rc;
}

// The question about a script that does not compile; the box's answer.
int ask_bad_script(ObjRecord* tso, int style) {
    char text[1024];
    IdText id(tso);
    animtag_load_messages();
    scr_format_key(text, sizeof text, "TS_BADOBJ", "s", id.text);
    return host_message_box_styled(text, anim_text("ANMERR"), style);
}

// The box of a library exception that ends a pass.
void show_exception() {
    // The blank catalogue text stands in when no exception is set or its text is empty, so the box
    // always gets a string.
    const char* text = uException::is_set() != 0 && *uException::text() != 0 ? uException::text()
                                                                            : uMsgText("gro_blank");
    scr_message_box(text, uMsgText("gro_error"));
}

// The compile pass over first (one_only: that object's subtree only).
int compile_pass(DrawingRecord* drawing, ObjRecord* first, int one_only, int set_flags, int style) {
    // An exception left from earlier work would otherwise be reported by show_exception as this
    // pass's own.
    uException::reset();
    int asking = 1;
    int result = SCR_PASS_DONE;
    try {
        for_each_tso(first, one_only, [&](ObjRecord* tso) {
            if (set_flags) {
                mark_scripted(drawing, tso);
            }
            int rc = recompile(drawing, tso);
            // An unresolved template reference is accepted like a success: no error flag on the
            // ROOT and no question.
            if (rc == 0 || rc == ERR_TEMPLATE) {
                return true;
            }
            // The flag is set before the question, so it stays whatever the user answers.
            if (set_flags) {
                if (ObjRecord* root = root_of(drawing)) {
                    root->flags |= SCR_ROOT_SCRIPT_ERROR;
                }
            }
            if (!asking) {
                return true;
            }
            int answer = ask_bad_script(tso, style);
            // Cancel only stops the pass; scripts compiled before this one keep their new code.
            if (answer == MBR_CANCEL) {
                result = SCR_PASS_CANCELLED;
                return false;
            }
            if (answer == MBR_NO) {
                asking = 0;
            }
            return true;
        });
    } catch (...) {
        uException::check();
        show_exception();
        // A library exception ends the pass and is reported to the caller the same way as the
        // user's Cancel.
        return SCR_PASS_CANCELLED;
    }
    return result;
}

} // namespace

int scr_compile_drawing_scripts(const ScrPassContext* context, int cancel) {
    DrawingRecord* drawing = context != nullptr ? context->drawing : nullptr;
    ObjRecord* root = root_of(drawing);
    if (root == nullptr) {
        return SCR_PASS_DONE;
    }
    // The flag of an earlier pass is dropped first, so afterwards it tells about this pass alone.
    root->flags &= ~static_cast<uint32_t>(SCR_ROOT_SCRIPT_ERROR);
    return compile_pass(drawing, root, 0, 1, cancel != 0 ? STYLE_YES_NO_CANCEL : STYLE_YES_NO);
}

int scr_compile_object_scripts(ObjRecord* obj) {
    if (obj == nullptr) {
        return SCR_PASS_DONE;
    }
    // No drawing is given and set_flags is 0, so neither the ROOT's flags nor the drawing's
    // modified mark change. Only the scripts below obj are compiled.
    return compile_pass(nullptr, obj, 1, 0, STYLE_YES_NO_CANCEL);
}

// Brings outdated compiled code up to date without asking the user anything. It acts in the
// run-time program only; in other programs it returns 0 without looking at the scripts.
int scr_check_drawing_scripts(DrawingRecord* drawing) {
    if (host_program_kind() != PK_RUNTIME) {
        return 0;
    }
    ObjRecord* root = root_of(drawing);
    if (root == nullptr) {
        return 0;
    }
    root->flags &= ~static_cast<uint32_t>(SCR_ROOT_SCRIPT_ERROR);
    uException::reset();
    int result = 0;
    try {
        for_each_tso(root, 0, [&](ObjRecord* tso) {
            mark_scripted(drawing, tso);
            ScriptObject* so = scr_get_script_object(tso);
            // Code of the current version 4 is kept. Versions 1 and 3 are refused by this engine,
            // so those scripts are compiled from their source.
            if (so->code.version() == SCR_CODE_VERSION) {
                return true;
            }
            if (so->compile(tso->parent, 1) == 0) {
                return true;
            }
            // The first script that fails ends the check: it is reported, the result becomes -1
            // and the scripts after it are not looked at.
            root->flags |= SCR_ROOT_SCRIPT_ERROR;
            char text[1024];
            IdText id(tso);
            animtag_load_messages();
            scr_format_key(text, sizeof text, "BADTS", "s", id.text);
            host_report_error("ERROR", text);
            result = -1;
            return false;
        });
    } catch (...) {
        uException::check();
        return -1;
    }
    return result;
}

int scr_upgrade_drawing_scripts(DrawingRecord* drawing) {
    uException::reset();
    try {
        for_each_tso(root_of(drawing), 0, [&](ObjRecord* tso) {
            // Only the source text is handed over; this pass starts no compile, so the held
            // compiled code is not renewed here. A null drawing has no objects and gives
            // SCR_PASS_DONE.
            scr_upgrade_old_source(scr_get_script_object(tso)->source);
            return true;
        });
    } catch (...) {
        uException::check();
        return SCR_PASS_CANCELLED;
    }
    return SCR_PASS_DONE;
}

// Tells the scripts of obj about a new domain, a new name or both; flag bits 1 and 2 say which
// fields of the record are filled. With both arguments null the message still goes out, with flags
// 0.
int scr_rename_drawing_scripts(DrawingRecord* drawing, ObjRecord* obj, const char* domain,
                               const char* path) {
    ScrRenameRecord rec = {0, nullptr, nullptr, nullptr};
    // The name is copied here because the parsed path is freed before the message is sent. The
    // record points at this local buffer, so it is valid only during the call.
    char name[sizeof(PathObject::name)] = "";
    if (domain != nullptr) {
        rec.flags |= 1;
        rec.domain = domain;
    }
    if (path != nullptr) {
        PathObject* p = path_parse(nullptr, path);
        // A path that does not parse or has no name part stops the rename before any script has
        // been told.
        if (p == nullptr || p->name[0] == 0) {
            path_free(p);
            return -1;
        }
        std::memcpy(name, p->name, sizeof name);
        path_free(p);
        rec.flags |= 2;
        rec.name = name;
    }
    return scr_send_to_scripts(drawing, obj, GOM_TSO_RENAMED, &rec);
}

int scr_rename_first_child_script(DrawingRecord* drawing, ObjRecord* obj) {
    uException::reset();
    try {
        for (ObjRecord* a = obj != nullptr ? obj->first_attached : nullptr; a != nullptr; a = a->next) {
            // Only the first script in the attached list is renamed. An object without one is no
            // error and also gives 0.
            if (gobj_type(a) == GT_TSO) {
                scr_get_script_object(a)->rename_and_compile(drawing, obj);
                return 0;
            }
        }
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}

int scr_set_display_id(const char* domain, const char* drawing, uint32_t number) {
    return anim_ndisp_put(domain, drawing, number, 1) == 0 ? 0 : -1;
}

// ---- objects by identifier ---------------------------------------------------------------

namespace {

// Compares at most n characters. The search passes the full width of the field, the counting
// functions the shorter SCR_COUNT_ID_CHARS.
int id_equals(const ObjRecord* obj, const char* id, int case_sensitive, size_t n) {
    IdText own(obj);
    return (case_sensitive ? std::strncmp(own.text, id, n) : strncasecmp(own.text, id, n)) == 0 ? 1 : 0;
}

int type_fits(const ObjRecord* obj, int type) {
    return type == SCR_ANY_CLASS || gobj_type(obj) == type ? 1 : 0;
}

} // namespace

// Looks at each top-level object before the objects below it, then moves on to the next, so among
// duplicates the first in that order is returned. An object with the right name but the wrong type
// does not end the search.
ObjRecord* scr_find_object_by_name(DrawingRecord* drawing, const char* id, int case_sensitive,
                                   int type) {
    if (id == nullptr) {
        return nullptr;
    }
    const size_t n = sizeof(ObjRecord::id);
    for (ObjRecord* top = root_of(drawing); top != nullptr; top = top->next) {
        if (id_equals(top, id, case_sensitive, n) && type_fits(top, type)) {
            return top;
        }
        ObjRecord* members = nullptr;
        ObjRecord* attached = nullptr;
        for (ObjRecord* o = gobj_walk_next(top, &members, &attached); o != nullptr;
             o = gobj_walk_next(top, &members, &attached)) {
            if (id_equals(o, id, case_sensitive, n) && type_fits(o, type)) {
                return o;
            }
        }
    }
    return nullptr;
}

// Adds to *count, which the caller must have set beforehand; the recursion shares it, so the limit
// holds across all levels. With limit 2 and two matches inside one group, the inner call stops at
// 2 and the outer loop then ends too.
int scr_count_named_objects(ObjRecord* first, const char* id, int limit, int case_sensitive,
                            int* count) {
    // Inputs attached to the ROOT are counted here because the loop below follows only siblings
    // and group members.
    if (first != nullptr && gobj_type(first) == GT_ROOT) {
        for (ObjRecord* a = first->first_attached; a != nullptr && *count < limit; a = a->next) {
            if (gobj_type(a) == GT_SINPUT && id_equals(a, id, case_sensitive, SCR_COUNT_ID_CHARS)) {
                (*count)++;
            }
        }
    }
    for (ObjRecord* o = first; o != nullptr && *count < limit; o = o->next) {
        if (id_equals(o, id, case_sensitive, SCR_COUNT_ID_CHARS)) {
            (*count)++;
        }
        // A group and its members are counted independently, so a group that matches does not hide
        // matches inside it.
        ObjRecord* member = gobj_group_first(o, nullptr);
        if (member != nullptr && *count < limit) {
            scr_count_named_objects(member, id, limit, case_sensitive, count);
        }
    }
    return *count;
}

int scr_count_objects_by_name(ObjRecord* first, const char* id, int limit, int case_sensitive) {
    if (id == nullptr) {
        return 0;
    }
    // The extra zeroed byte ends the text even when strncpy fills all SCR_COUNT_ID_CHARS.
    // Identifiers that differ only beyond that length count as the same name.
    char cut[SCR_COUNT_ID_CHARS + 1] = "";
    std::strncpy(cut, id, SCR_COUNT_ID_CHARS);
    int count = 0;
    return scr_count_named_objects(first, cut, limit, case_sensitive, &count);
}
