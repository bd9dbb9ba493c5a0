// tge_commit: carrying a validated change out: passes over the tasks,
// in-process rewriting of CT cells, task programs, the rows and
// cross-references, the message log and the change files.
#include "cfgdb/tge.h"

#include "base/fmt.h"
#include "base/host.h"
#include "base/os.h"
#include "base/path.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/elock.h"
#include "cfgdb/tgefile.h"
#include "platform/dbf/dbf.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

// Base name of the message log. The engine's own messages, the -o argument of the task programs
// and the display after a pass must all use it, or the messages would end up in different files.
const char k_log_base[] = "xxtgedit";

// Bits of the mask that need both passes.
constexpr uint32_t k_pass_bits = TAG_CHG_NAME | TAG_CHG_TYPE | TAG_CHG_DOMAIN | TAG_CHG_DIMEN;

// Null when the change or its owner is missing; the callers use that as their test for a usable
// change.
const char* app_dir_of(const TagChange* change) {
    return change != nullptr && change->owner != nullptr ? change->owner->app_dir : nullptr;
}

// Logs the text of key formatted with one text argument.
int log_key(TagChange* change, const char* key, const char* arg) {
    char text[TGE_PATH_SIZE + 256];
    tge_format(text, sizeof text, tge_msg(key), "s", arg ? arg : "");
    return tge_log_error(change, text);
}

// Tables of another edit kind are not rewritten here: the check pass reports them through
// log_not_editable, and tge_xref_kept leaves their cross-references alone. Both sides must use
// this same test.
bool edited_in_process(const TableDesc* table) {
    return table->edit_kind == EDIT_DEFAULT || table->edit_kind == EDIT_NOEDIT ||
           table->edit_kind == EDIT_LIST;
}

// All seven fields must agree, because one record can hold several references that differ only in
// column or subrid.
bool same_xref(const XrefRecord* a, const XrefRecord* b) {
    return std::strcmp(a->name, b->name) == 0 && std::strcmp(a->dimen, b->dimen) == 0 &&
           std::strcmp(a->ctname, b->ctname) == 0 && std::strcmp(a->tblnam, b->tblnam) == 0 &&
           std::strcmp(a->recid, b->recid) == 0 && std::strcmp(a->column, b->column) == 0 &&
           std::strcmp(a->subrid, b->subrid) == 0;
}

// Reads one log line: its first 255 characters (line feed and a carriage
// return before it dropped), the rest skipped.  False at the end.
bool read_log_line(FILE* f, char* line) {
    // Only an end of file before the first character counts as the end. An empty line returns true
    // with an empty text, and a last line without a line feed is still delivered.
    int c = std::fgetc(f);
    if (c == EOF)
        return false;
    size_t n = 0;
    while (c != EOF && c != '\n') {
        // Characters past the limit are read but not stored, so the next call starts at the next
        // line. The caller's buffer needs TGE_LOG_LINE_MAX + 1 bytes.
        if (n < TGE_LOG_LINE_MAX)
            line[n++] = (char)c;
        c = std::fgetc(f);
    }
    if (n > 0 && line[n - 1] == '\r' && c == '\n')
        n--;
    line[n] = '\0';
    return true;
}

// Logs the CTs and tasks that the update pass had rewritten before it
// failed, so that the user knows what already carries the new tag.
void log_rewritten(TagChange* change) {
    for (TgeTaskWork* t = change->tasks; t != nullptr; t = t->next) {
        for (TgeTableWork* e = t->tables; e != nullptr; e = e->next)
            if (e->rewritten)
                log_key(change, "tg_ctdone", e->table->name);
        // The flag is set in tge_run_pass only after the program's update run returned 0, so the
        // program that failed is not listed.
        if (t->updated)
            log_key(change, "tg_taskdone", t->name);
    }
}

// Reports references that neither the engine nor a program can rewrite:
// they are left as they are, and so are their cross-references.
void log_not_editable(TagChange* change, TgeTableWork* entry) {
    // This does not fail the check pass. The line makes tge_run_pass ask the user whether to go on
    // in spite of the warning.
    char text[256];
    tge_format(text, sizeof text, tge_msg("tg_noedit"), "sd", entry->table->name,
               (int)entry->count);
    tge_log(change, tge_msg("tg_ewarn"), text);
}

// Names the held tables' data files to the next task program (one a line,
// TGE_HANDED_TABLES); nothing without held tables.
void hand_tables(const TagChange* change) {
    std::string list;
    for (const TgeHeld* h = change->held; h != nullptr; h = h->next) {
        // The resolved path is absolute, so it does not depend on the directory the program runs
        // in. realpath allocates the result, hence the free below; a table without a resolvable
        // path is left out.
        char* p = cdb_data_path(h->table) ? realpath(cdb_data_path(h->table), nullptr) : nullptr;
        if (p == nullptr)
            continue;
        if (!list.empty())
            list += '\n';
        list += p;
        std::free(p);
    }
    // The child inherits the variable from this process. tge_run_pass removes it again right after
    // the run, so it does not reach a later child.
    if (!list.empty())
        setenv(TGE_HANDED_TABLES, list.c_str(), 1);
}

} // namespace

// ---- Running a change -------------------------------------------------------------

int tge_run(TagChange* change, const TagRecord* new_tag, uint32_t mask) {
    if (change == nullptr || new_tag == nullptr)
        return -1;
    // An empty mask is a success without a lock or a look at the database.
    if (mask == 0)
        return 0;
    // The exclusive lock is required before anything is stored in the change or checked.
    if ((elock_state() & ELOCK_ST_EXCL) == 0) {
        tge_error_box(tge_msg("e_nolock"));
        return -1;
    }
    // The checks and both passes read the new tag and the mask from the change, so these are
    // stored first.
    change->new_tag = *new_tag;
    change->mask = mask;
    if (tge_check_type_domain(change) != 0)
        return -1;
    return tge_commit(change);
}

// Carries out a change that has been validated. Changes with a bit of k_pass_bits run a check pass
// and then an update pass; others, such as a new message length, only update rows. At the end the
// log is closed and the tasks' work files are removed, whether the change succeeded or not.
int tge_commit(TagChange* change) {
    const char* app = app_dir_of(change);
    if (app == nullptr)
        return -1;
    // The log is opened for appending, so lines left from an earlier run would be shown again as
    // messages of this one.
    if (tge_remove_work_file(app, k_log_base, TGE_KIND_TEO) != 0)
        return -1;
    int rc = 0;
    bool passes = (change->mask & k_pass_bits) != 0;
    // A failed or declined check pass ends the change before a cell, row or cross-reference is
    // written.
    if (passes && tge_run_pass(change, TGE_PASS_CHECK) != 0) {
        rc = -1;
    } else {
        bool failed = false;
        if (passes) {
            // The update pass writes the change's own tables before the
            // programs and holds them; whether they are kept is decided
            // with the programs' files (tge_end_held).
            const bool ok = tge_run_pass(change, TGE_PASS_UPDATE) == 0;
            // Called after a failed pass too, because the held tables must then be canceled and
            // released.
            failed = tge_end_held(change, ok ? 1 : 0) != 0;
        } else if (tge_update_members(change, &change->new_tag, change->mask) != 0) {
            failed = true;
        }
        if (failed) {
            tge_error_box(tge_msg("e_rencommit"));
            rc = -1;
        }
    }
    if (change->held != nullptr)
        tge_end_held(change, 0);
    // Only tasks marked as written have work files to remove. They had to stay until now, since
    // the update run is given the same file names as the check run.
    for (TgeTaskWork* t = change->tasks; t != nullptr; t = t->next) {
        if (t->name[0] == '\0' || !t->written)
            continue;
        tge_remove_work_file(app, t->name, TGE_KIND_TEI);
        tge_remove_work_file(app, t->name, TGE_KIND_TEW);
        t->written = 0;
    }
    // tge_run_pass closed the log already, but an error reported by tge_end_held or the row update
    // opens it again.
    if (change->log != nullptr) {
        tge_close_file(change->log);
        change->log = nullptr;
    }
    return rc;
}

// Runs one pass in a fixed order: the tables edited in process, then for an update the rows and
// cross-references, and last the task programs. Returns 0 when the change may go on, and -1 after
// an error or when the user declines to ignore the warnings.
int tge_run_pass(TagChange* change, int pass) {
    const char* app = app_dir_of(change);
    if (app == nullptr)
        return -1;
    bool failed = false;
    for (TgeTaskWork* t = change->tasks; t != nullptr; t = t->next) {
        for (TgeTableWork* e = t->tables; e != nullptr; e = e->next) {
            e->rewritten = 0;
            // A task that names its tag edit program owns its references:
            // in the drawings' CTs they name objects, not records.
            if (t->name[0] == '\0' && edited_in_process(e->table)) {
                // A failure does not stop the loop, so one run logs the problems of all the
                // tables.
                if (tge_edit_table(change, e, pass) != 0)
                    failed = true;
            } else if (t->name[0] == '\0' && pass == TGE_PASS_CHECK) {
                log_not_editable(change, e);
            }
        }
    }
    // Rows and cross-references follow only when every cell was rewritten; otherwise they would
    // name a tag that some cells do not carry yet.
    if (pass == TGE_PASS_UPDATE && !failed && tge_write_own_tables(change) != 0)
        failed = true;
    // The last program of the update pass is handed the held tables.
    TgeTaskWork* last = nullptr;
    // The last named task must be known before the loop starts, because programs before it must
    // not receive the tables.
    for (TgeTaskWork* t = change->tasks; t != nullptr; t = t->next)
        if (t->name[0] != '\0')
            last = t;
    for (TgeTaskWork* t = change->tasks; t != nullptr; t = t->next) {
        if (t->name[0] == '\0')
            continue;
        // Cleared before the skip below, so a mark from an earlier pass cannot appear in the list
        // of rewritten tasks.
        t->updated = 0;
        // Nothing of a failed update pass is kept: no program runs after it.
        if (pass == TGE_PASS_UPDATE && failed)
            continue;
        if (pass == TGE_PASS_UPDATE && t == last)
            hand_tables(change);
        const int r = tge_run_task_program(change, t, pass);
        unsetenv(TGE_HANDED_TABLES);
        if (r != 0)
            failed = true;
        else if (pass == TGE_PASS_UPDATE)
            t->updated = 1;
    }
    if (failed && pass == TGE_PASS_UPDATE)
        log_rewritten(change);
    // Closing writes out what is buffered; tge_show_warnings reads the file through a stream of
    // its own.
    if (change->log != nullptr) {
        tge_close_file(change->log);
        change->log = nullptr;
    }
    // A clean update returns without showing the log, since its warnings were already put to the
    // user after the check pass.
    if (pass == TGE_PASS_UPDATE && !failed)
        return 0;
    int lines = tge_show_warnings(app, k_log_base);
    if (!failed && lines == 0)
        return 0;
    // Reached only in the check pass: there were warnings but no error. An answer of 0 goes on
    // with the change, another one ends it.
    if (!failed && lines > 0)
        return tge_message_box(tge_msg("tg_ignwarn"), tge_msg("tg_ewarn"), 34) == 0 ? 0 : -1;
    // Left are a failed pass and a log that could not be read, for which lines is -1.
    const char* key = pass == TGE_PASS_UPDATE ? "e_rencommit" : "tg_abort";
    tge_message_box(tge_msg(key), tge_msg("tg_errors"), 0);
    return -1;
}

// ---- In-process CTs ---------------------------------------------------------------

int tge_edit_table(TagChange* change, TgeTableWork* entry, int pass) {
    const char* app = app_dir_of(change);
    if (app == nullptr || entry == nullptr || entry->table == nullptr)
        return -1;
    TableDesc* t = entry->table;
    bool opened = false;
    // A count of 0 means the table is closed, so this call opens it and has to see that it is
    // closed again. An already open table belongs to someone else, who must find it on the same
    // record afterwards.
    if (t->tagdb_open_count == 0) {
        if (cdb_open(t, app, 0) != 0) {
            tge_table_error(change, t);
            return -1;
        }
        t->tagdb_open_count = 1;
        opened = true;
    }
    // The rewrite of an update pass belongs to the whole change: its
    // bracket is held (and the CT kept open) until the change ends.
    const bool hold = pass == TGE_PASS_UPDATE && (change->mask & k_pass_bits) != 0;
    bool held = false;
    // Closes the table only if this call opened it and the change has not taken it over. Once
    // held, it is closed by tge_end_held, which goes by the opened mark passed to tge_hold_table.
    auto close_here = [&]() {
        if (opened && !held) {
            t->tagdb_open_count = 0;
            cdb_close(t);
        }
    };
    if (hold) {
        if (tge_hold_table(change, t, opened ? 1 : 0) != 0) {
            close_here();
            return -1;
        }
        held = true;
    }
    // This bracket is the call's own and comes on top of the one tge_hold_table began. It is ended
    // or canceled below, while the held one stays until the whole change is decided.
    if (cdb_begin_write(t) != 0) {
        tge_table_error(change, t);
        close_here();
        return -1;
    }
    char recno[16] = "";
    // Remembers the current record of a table that was already open, since each item moves to
    // another record.
    if (!opened && cdb_recno_text(t, recno) != 0) {
        tge_table_error(change, t);
        cdb_cancel_write(t);
        return -1;
    }
    bool failed = false;
    // The items are all tried even after a failure, so that the log names each one that does not
    // match.
    for (TgeItem* it = entry->first; it != nullptr; it = it->next)
        if (tge_edit_item(change, entry, it, pass) != 0)
            failed = true;
    if (!opened)
        cdb_goto(t, recno);
    if (failed) {
        cdb_cancel_write(t);
    } else if (cdb_end_write(t) != 0) {
        tge_table_error(change, t);
        failed = true;
    } else if (!hold && pass == TGE_PASS_UPDATE && (change->mask & k_pass_bits) != 0) {
        entry->rewritten = 1;
    }
    close_here();
    return failed ? -1 : 0;
}

// Handles one reference: finds the cell through its cross-reference, compares the two and, in an
// update pass, writes the new text. In a check pass it stops after the comparison. The caller must
// have the table open.
int tge_edit_item(TagChange* change, TgeTableWork* entry, TgeItem* item, int pass) {
    if (change == nullptr || entry == nullptr || item == nullptr)
        return -1;
    TableDesc* t = entry->table;
    FieldDesc* f = item->field;
    const XrefRecord* x = &item->xref;
    if (f == nullptr || cdb_goto(t, x->recid) != 0 || cdb_read_field(t, f) != 0 ||
        f->value == nullptr) {
        tge_table_error(change, t);
        return -1;
    }
    char name[TGE_NAME_BUF] = "";
    char dims[TAGDB_DIMS_SIZE] = "";
    // Compared the way cross-references are made: the split's parts count
    // even where the tag-name parser refuses the text.
    tagdb_split_tag_name(f->value, name, dims);
    if (std::strcmp(name, x->name) != 0 || std::strcmp(dims, x->dimen) != 0) {
        // A cell that already holds the reference renamed was reached by
        // a run of this rename that ended before the cross-references
        // followed: it passes, so the rename can be run again.
        char renamed[256] = "";
        char rname[TGE_NAME_BUF] = "", rdims[TAGDB_DIMS_SIZE] = "";
        // Only a rename can explain a cell that already differs. If A is being renamed to B and
        // the cell holds B with the same subscripts, there is nothing left to write and the item
        // passes.
        if ((change->mask & TAG_CHG_NAME) &&
            tge_rename_reference(&change->new_tag, x->name, x->dimen,
                                 item->flags & TGE_ITEM_MEMBER, renamed, sizeof renamed) == 0) {
            tagdb_split_tag_name(renamed, rname, rdims);
            if (std::strcmp(name, rname) == 0 && std::strcmp(dims, rdims) == 0)
                return 0;
        }
        // The cell holds neither the old nor the new reference, so it is reported and left as it
        // is instead of being overwritten.
        char text[256];
        tge_format(text, sizeof text, tge_msg("xrefdiff"), "ssss", x->name, x->dimen, x->ctname,
                   x->recid);
        tge_log_error(change, text);
        return -1;
    }
    if (pass == TGE_PASS_CHECK || (change->mask & k_pass_bits) == 0)
        return 0;
    // The new text goes straight into the field's value, with width + 1 as the limit for text and
    // terminator. For a column 10 wide, a reference of 11 characters is refused and the value
    // stays as read.
    if (tge_rename_reference(&change->new_tag, x->name, x->dimen, item->flags & TGE_ITEM_MEMBER,
                             f->value, (size_t)f->width + 1) != 0) {
        char text[256];
        tge_format(text, sizeof text, tge_msg("e_altref"), "ss", x->name, change->new_tag.name);
        tge_log_error(change, text);
        return -1;
    }
    if (cdb_write_field(t, f) != 0) {
        tge_table_error(change, t);
        return -1;
    }
    return 0;
}

// ---- The change's held tables ---------------------------------------------------------

int tge_hold_table(TagChange* change, TableDesc* table, int opened) {
    if (change == nullptr || table == nullptr)
        return -1;
    // One entry per table: several calls may hold the same table, but its bracket is begun once
    // here and ended once in tge_end_held.
    for (TgeHeld* h = change->held; h != nullptr; h = h->next)
        if (h->table == table)
            return 0;
    // Allocated before the bracket is begun, so running out of memory leaves no open bracket
    // behind.
    TgeHeld* h = new (std::nothrow) TgeHeld{table, (int16_t)opened, 0, nullptr};
    if (h == nullptr) {
        tge_error_box(tge_msg("nomem"));
        return -1;
    }
    // The entry joins the list only after this succeeds, so each held table has a bracket to end
    // or cancel. On -1 the caller still has to close a table it opened.
    if (cdb_begin_write(table) != 0) {
        tge_table_error(change, table);
        delete h;
        return -1;
    }
    // Appended: the tables are prepared and ended in the order first held.
    TgeHeld** end = &change->held;
    while (*end != nullptr)
        end = &(*end)->next;
    *end = h;
    return 0;
}

// Writes the cross-references and then the tag rows, all inside held brackets, so that
// tge_end_held can still cancel them together with the rewritten cells.
int tge_write_own_tables(TagChange* change) {
    if (change == nullptr)
        return -1;
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    TableDesc* object = tagdb_table(TAGDB_OBJECT);
    const bool rename = (change->mask & TAG_CHG_NAME) != 0;
    // Only a rename touches the cross-references; the object table is needed for each kind of
    // change.
    if ((rename && tge_hold_table(change, xref, 0) != 0) || tge_hold_table(change, object, 0) != 0)
        return -1;
    // tge_update_xrefs reports success with -3, the end code of its walk, not with 0.
    if (rename && tge_update_xrefs(change->current.name, &change->new_tag, change) != -3) {
        tge_table_error(change, xref);
        return -1;
    }
    if (tge_update_members(change, &change->new_tag, change->mask) != 0)
        return -1;
    // The tables are prepared before tge_run_pass starts a program, so one that cannot be prepared
    // stops the update while the held brackets can still be canceled.
    for (TgeHeld* h = change->held; h != nullptr; h = h->next)
        if (cdb_prepare_write(h->table, nullptr) != 0) {
            tge_table_error(change, h->table);
            return -1;
        }
    return 0;
}

namespace {

// Compares device and inode, so two spellings of a path or a symbolic link still match. A null
// path or a file that cannot be examined matches nothing.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return a != nullptr && b != nullptr && stat(a, &sa) == 0 && stat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// osl_set_recover's keeper of a completed set's tables: a held table's
// bracket ends here, keeping its changes; another's journal is dropped.
int keep_table(void* ctx, const char* data_path) {
    TagChange* change = static_cast<TagChange*>(ctx);
    for (TgeHeld* h = change->held; h != nullptr; h = h->next) {
        if (!same_file(cdb_data_path(h->table), data_path))
            continue;
        // The kept mark prevents a second end of the same bracket if the table is named again.
        if (!h->kept && cdb_end_write(h->table) != 0)
            return -1;
        h->kept = 1;
        return 0;
    }
    return dbf_journal_discard(data_path) == 0 ? 0 : -1;
}

// Commits the held tables as a set of their own.  0, or -1 with errno
// (what names the file).
int commit_held(TagChange* change, std::string* what) {
    // Also works with an empty held list: tge_end_held uses that to put only the handlers' files
    // in place.
    OslSet set;
    *what = app_dir_of(change);
    if (osl_set_begin(&set, app_dir_of(change)) != 0)
        return -1;
    bool ok = true;
    for (TgeHeld* h = change->held; ok && h != nullptr; h = h->next)
        if (cdb_prepare_write(h->table, &set) != 0) {
            ok = false;
            *what = h->table->name != nullptr ? h->table->name : "";
        }
    // The handlers stage their files into the same set as the tables, so both are decided
    // together.
    for (TgeSetPart* p = change->parts; ok && p != nullptr; p = p->next)
        if (p->stage(p->ctx, &set) != 0) {
            ok = false;
            *what = app_dir_of(change);
        }
    // The set is decided first and applied second. If either step fails, the file and error
    // recorded in the set replace the general ones.
    if (ok && (osl_set_decide(&set) != 0 || osl_set_apply(&set) != 0)) {
        ok = false;
        if (set.failed[0] != '\0')
            *what = set.failed;
        if (set.error != 0)
            errno = set.error;
    }
    // The calls below may change errno, which the caller needs for its message.
    const int e = errno;
    if (ok) {
        bool ended = true;
        for (TgeHeld* h = change->held; h != nullptr; h = h->next) {
            if (cdb_end_write(h->table) != 0)
                ended = false; // the set's journal keeps it all the same
            // Marked even if ending the bracket failed: the set is already applied, so
            // tge_end_held must not cancel this table.
            h->kept = 1;
        }
        // The set is ended only when each bracket was ended; otherwise its journal must remain.
        if (ended)
            osl_set_end(&set);
    }
    osl_set_abort(&set);
    errno = e;
    return ok ? 0 : -1;
}

// Logs the error and also shows it at once, because the display of the log after the pass is
// already over. An errno of 0 is replaced by EIO, or the text would speak of success.
void set_error(TagChange* change, const std::string& what, int err) {
    char arg[TGE_PATH_SIZE + 128];
    fmt_snprintf(arg, sizeof arg, "%s: %s", what.c_str(), std::strerror(err != 0 ? err : EIO));
    char text[TGE_PATH_SIZE + 512];
    tge_format(text, sizeof text, tge_msg("e_setcommit"), "s", arg);
    tge_log_error(change, text);
    tge_error_box(text);
}

} // namespace

// Decides whether the held tables keep their changes, then tells the handlers and releases
// everything. If a task program's set already took a table, the rest is kept too and the result is
// 0 even for ok = 0, unless the handlers' files then fail. Otherwise ok must be set and the own
// commit must succeed. Both lists are empty afterwards.
int tge_end_held(TagChange* change, int ok) {
    if (change == nullptr)
        return -1;
    // With no held table there are no handler parts either, since tge_join_set refuses them then,
    // so only the caller's verdict counts.
    if (change->held == nullptr)
        return ok ? 0 : -1;
    // A task program that took the tables left its set's journal behind:
    // completing it ends the held brackets (keep_table).
    char what[TGE_PATH_SIZE * 2];
    // Cleared so that the value saved after the recovery does not come from an earlier call.
    errno = 0;
    const int recovered = osl_set_recover(app_dir_of(change), keep_table, change, what, sizeof what);
    const int recover_errno = errno;
    bool kept = false;
    // One kept table is enough to show that a set has already been decided for this change.
    for (TgeHeld* h = change->held; h != nullptr; h = h->next)
        if (h->kept)
            kept = true;
    if (recovered < 0)
        set_error(change, what[0] != '\0' ? what : app_dir_of(change), recover_errno);
    int rc = 0;
    if (kept) {
        // Decided: what recovery could not end keeps its changes too.
        for (TgeHeld* h = change->held; h != nullptr; h = h->next)
            if (!h->kept && cdb_end_write(h->table) == 0)
                h->kept = 1;
    } else if (ok && recovered >= 0) {
        std::string where;
        if (commit_held(change, &where) != 0) {
            set_error(change, where, errno);
            rc = -1;
        }
    } else {
        // Nothing was kept, and either the update failed or the recovery did: the loop below
        // cancels all the tables.
        rc = -1;
    }
    // The handlers' files: in place with the tables, else removed.
    bool parts_kept = rc == 0 && !kept;
    if (kept && change->parts != nullptr) {
        // Another set took the tables: the handlers' files go in on their own.
        std::string where;
        // The list is set aside so that commit_held does not prepare and end tables that another
        // set has already taken. It must be put back, since the last loop releases the tables
        // through it.
        TgeHeld* held = change->held;
        change->held = nullptr;
        parts_kept = commit_held(change, &where) == 0;
        change->held = held;
        if (!parts_kept) {
            set_error(change, where, errno);
            rc = -1;
        }
    }
    // Each part is unlinked before its drop function runs, and that function is called exactly
    // once, with 1 if its files are in place and 0 if they are not.
    while (change->parts != nullptr) {
        TgeSetPart* p = change->parts;
        change->parts = p->next;
        p->drop(p->ctx, parts_kept ? 1 : 0);
        delete p;
    }
    while (change->held != nullptr) {
        TgeHeld* h = change->held;
        change->held = h->next;
        // The cache is reset along with the cancel, because reads during the change may have put
        // values into it that no longer hold.
        if (!h->kept) {
            cdb_cancel_write(h->table);
            tagdb_reset_cache(h->table);
        }
        // Only tables that the change itself opened are closed; the others stay open for their
        // user.
        if (h->opened) {
            h->table->tagdb_open_count = 0;
            cdb_close(h->table);
        }
        delete h;
    }
    return rc;
}

// Adds a handler's files to the commit of the held tables, so it works only while tables are held.
// After success ctx is passed to drop exactly once by tge_end_held; after -1 drop is not called
// and ctx stays with the caller.
int tge_join_set(TagChange* change, TgeStageFn stage, TgeDropFn drop, void* ctx) {
    if (change == nullptr || change->held == nullptr || stage == nullptr || drop == nullptr)
        return -1;
    TgeSetPart* p = new (std::nothrow) TgeSetPart{stage, drop, ctx, nullptr};
    if (p == nullptr)
        return -1;
    TgeSetPart** end = &change->parts;
    while (*end != nullptr)
        end = &(*end)->next;
    *end = p;
    return 0;
}

// ---- Task programs ------------------------------------------------------------------

int tge_task_name_ok(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    // Accepts 1 to TGE_BASE_MAX letters, digits and underscores. The limit lets tge_work_path and
    // tge_program_path copy the name into fixed buffers, and the character set keeps separators,
    // dots and blanks out of paths and arguments.
    size_t n = 0;
    for (; name[n] != '\0'; n++) {
        char c = name[n];
        bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok || n >= TGE_BASE_MAX)
            return 0;
    }
    return 1;
}

// Fills the program path, the argument vector and a printable command line. The argv entries point
// into out itself, so the structure must not be copied and used from the copy.
int tge_build_command(TagChange* change, const char* task, int pass, TgeCommand* out) {
    const char* app = app_dir_of(change);
    if (app == nullptr || out == nullptr || !tge_task_name_ok(task))
        return -1;
    std::memset(out, 0, sizeof *out);
    if (tge_program_path(out->program, sizeof out->program, change->owner->root_dir, task) != 0)
        return -1;
    int n = 0;
    fmt_snprintf(out->args[n++], TGE_PATH_SIZE, "-p%s", change->owner->root_dir);
    fmt_snprintf(out->args[n++], TGE_PATH_SIZE, "-a%s", app);
    fmt_snprintf(out->args[n++], TGE_PATH_SIZE, "-i%s.%s", task, tge_file_ext(TGE_KIND_TEI));
    fmt_snprintf(out->args[n++], TGE_PATH_SIZE, "-w%s.%s", task, tge_file_ext(TGE_KIND_TEW));
    fmt_snprintf(out->args[n++], TGE_PATH_SIZE, "-o%s.%s", k_log_base, tge_file_ext(TGE_KIND_TEO));
    // This sixth argument is all that distinguishes an update run from a check run.
    if (pass == TGE_PASS_UPDATE)
        fmt_snprintf(out->args[n++], TGE_PATH_SIZE, "-u");
    out->argv[0] = out->program;
    for (int i = 0; i < n; i++)
        out->argv[i + 1] = out->args[i];
    out->argv[n + 1] = nullptr;
    // The same as one line, the directories quoted, for messages.
    int len = fmt_snprintf(out->line, sizeof out->line, "%s \"%s\" \"%s\" %s %s %s%s%s",
                           out->program, out->args[0], out->args[1], out->args[2], out->args[3],
                           out->args[4], pass == TGE_PASS_UPDATE ? " " : "",
                           pass == TGE_PASS_UPDATE ? out->args[5] : "");
    // The length is summed from the parts, because the formatted line may have been cut. There are
    // 4 quotes, 5 blanks and 3 more characters for the update switch: parts of 78 characters give
    // 87 for a check and 90 for an update.
    size_t need = std::strlen(out->program) + std::strlen(out->args[0]) +
                  std::strlen(out->args[1]) + std::strlen(out->args[2]) +
                  std::strlen(out->args[3]) + std::strlen(out->args[4]) + 4 + 5 +
                  (pass == TGE_PASS_UPDATE ? 3 : 0);
    if (len < 0 || need > TGE_CMDLINE_MAX)
        return -1;
    return 0;
}

// Runs one task's part of a pass, either through its handler or as a separate program that is
// waited for. Returns 0 only if the handler or the program reports 0.
int tge_run_task_program(TagChange* change, TgeTaskWork* task, int pass) {
    const char* app = app_dir_of(change);
    if (app == nullptr || task == nullptr)
        return -1;
    // A handler takes the place of the program completely: no command is built, and no work file
    // is written here.
    if (task->handler != nullptr)
        return task->handler(change, task, pass);
    TgeCommand cmd;
    if (tge_build_command(change, task->name, pass, &cmd) != 0) {
        log_key(change, "e_tgexec", task->name);
        return -1;
    }
    // Written for the check run alone and left in place for the update run, so the check pass has
    // to come first.
    if (pass == TGE_PASS_CHECK && tge_write_work_file(change, task) != 0)
        return -1;
    // The program appends to the same log: hand it over closed.
    if (change->log != nullptr) {
        tge_close_file(change->log);
        change->log = nullptr;
    }
    int pid = -1;
    int status = -1;
    bool ran = osl_spawn(cmd.program, cmd.argv, 0, &pid) == 0 && osl_wait(pid, -1, &status) == 0;
    if (ran && status == 0)
        return 0;
    // Exit status 1 with a log file present is taken as an error the program has reported itself.
    // Other outcomes, including a failed start, get a message with the whole command line.
    if (ran && status == 1 && tge_file_missing(app, k_log_base, TGE_KIND_TEO) == 0)
        return -1;
    log_key(change, "e_tgexec", cmd.line);
    return -1;
}

// ---- Rows and cross-references --------------------------------------------------------

int tge_update_members(TagChange* change, const TagRecord* new_tag, uint32_t mask) {
    if (change == nullptr || new_tag == nullptr)
        return -1;
    int rc = 0;
    TableDesc* object = tagdb_table(TAGDB_OBJECT);
    // Members follow a structure only in name, type, domain and dimensions; a change of the
    // message length alone stays with the tag's own row.
    if (std::strchr(new_tag->flags, 'S') != nullptr && (mask & k_pass_bits) != 0) {
        TagRecord member;
        std::memset(&member, 0, sizeof member);
        int walk = tagdb_first_member(change->current.name, &member);
        while (walk == 0) {
            char old_name[TGE_NAME_BUF];
            // The rename below writes into member.name, and the update still needs the old name to
            // find the row.
            std::memcpy(old_name, member.name, sizeof old_name);
            // Members take over the domain and dimensions of the structure; the other fields stay
            // as the walk delivered them.
            std::memcpy(member.domain, new_tag->domain, sizeof member.domain);
            std::memcpy(member.dimen, new_tag->dimen, sizeof member.dimen);
            if (tge_rename_reference(new_tag, old_name, "", 1, member.name, sizeof member.name) !=
                    0 ||
                tagdb_update_tag(nullptr, old_name, &member, mask) != 0) {
                // The walk goes on after a failed member, but the result stays -1, so the change
                // as a whole fails.
                tagdb_error_box(object);
                rc = -1;
            }
            walk = tagdb_next_member(change->current.name, &member);
        }
        if (walk != -3) {
            tagdb_error_box(object);
            rc = -1;
        }
    }
    // The tag's own row comes last, after the walk that looks up the members by its current name.
    if (tagdb_update_tag(nullptr, change->current.name, new_tag, mask) != 0) {
        tagdb_error_box(object);
        rc = -1;
    }
    return rc;
}

// Tells whether a cross-reference must stay because its cell was not rewritten. A null change
// keeps nothing, so tge_update_xrefs then rewrites them all.
int tge_xref_kept(const TagChange* change, const XrefRecord* xref) {
    if (change == nullptr || xref == nullptr)
        return 0;
    const TgeTaskWork* t = change->tasks;
    // Only the first task is examined: the unnamed entry, which stands for the engine's own
    // tables, has to be at the head of the list.
    if (t == nullptr || t->name[0] != '\0')
        return 0;
    for (const TgeTableWork* e = t->tables; e != nullptr; e = e->next) {
        if (edited_in_process(e->table))
            continue;
        for (const TgeItem* it = e->first; it != nullptr; it = it->next)
            if (same_xref(&it->xref, xref))
                return 1;
    }
    return 0;
}

// Rewrites the names in the cross-references of a tag and its members. Returns -3 when the walk
// reached its end and -1 on an error, after which earlier records are already written; the
// caller's held bracket has to take them back.
int tge_update_xrefs(const char* old_name, const TagRecord* new_tag, const TagChange* keep) {
    if (old_name == nullptr || new_tag == nullptr)
        return -1;
    XrefRecord x;
    int member = 0;
    int rc = tagdb_first_tag_xref(old_name, &x, &member);
    while (rc == 0) {
        if (!tge_xref_kept(keep, &x)) {
            char name[TGE_NAME_BUF];
            // The subscripts stay empty because the record keeps them in its own dimen field,
            // which does not change.
            if (tge_rename_reference(new_tag, x.name, "", member, name, sizeof name) != 0)
                return -1;
            std::memcpy(x.name, name, sizeof x.name);
            if (tagdb_write_xref(&x, 1) != 0)
                return -1;
        }
        rc = tagdb_next_tag_xref(old_name, &x, &member);
    }
    return rc == -3 ? -3 : -1;
}

// ---- Log ----------------------------------------------------------------------------------

int tge_log(TagChange* change, const char* caption, const char* text) {
    // Returns 0 once the line is written. Without a change there is no log to write to, so the
    // text is shown in a box.
    if (text == nullptr)
        return 0;
    if (change == nullptr) {
        tge_error_box(text);
        return -1;
    }
    // The log is opened with the first message. A pass without messages creates no file, which
    // tge_show_warnings takes as zero lines.
    if (change->log == nullptr) {
        char path[TGE_PATH_SIZE];
        if (tge_work_path(path, sizeof path, app_dir_of(change), k_log_base, TGE_KIND_TEO) == 0)
            change->log = tge_open_log(path);
    }
    // If the log cannot be opened or written, the message appears in a box, so it is not lost.
    if (change->log == nullptr || tge_write_log_line(change->log, caption, text) != 0)
        return tge_error_box(text);
    return 0;
}

int tge_log_error(TagChange* change, const char* text) {
    return tge_log(change, tge_msg("CDBTGEDIT"), text);
}

// Joins the table's last error text and its name into one log entry, cut to TGE_TABLE_ERROR_MAX
// characters.
int tge_table_error(TagChange* change, TableDesc* table) {
    char text[TGE_TABLE_ERROR_MAX + 1];
    fmt_snprintf(text, sizeof text, "%s -- %s", cdb_error_text(table),
                 table != nullptr && table->name != nullptr ? table->name : "");
    return tge_log_error(change, text);
}

// Opens for appending, because the engine and the task programs write to the same file in turn.
FILE* tge_open_log(const char* path) {
    errno = 0;
    FILE* f = path != nullptr ? std::fopen(path, "ab") : nullptr;
    if (f == nullptr) {
        // Saved at once, since formatting the message could change errno before the cause is
        // added.
        const int e = errno;
        char text[TGE_PATH_SIZE + 256];
        tge_format(text, sizeof text, tge_msg("tgef_create"), "s", path ? path : "");
        tge_add_cause(text, sizeof text, e);
        tge_error_box(text);
    }
    return f;
}

int tge_write_log_line(FILE* file, const char* caption, const char* text) {
    if (file == nullptr)
        return -1;
    std::fputs(caption != nullptr ? caption : "", file);
    // The byte 0xFE separates caption from text; tge_show_warnings splits the line at the first
    // one.
    std::fputc(0xFE, file);
    // One entry is one line, so a line feed inside the text becomes a blank: two lines A and B are
    // stored as "A B".
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; p++)
        std::fputc(*p == '\n' ? ' ' : *p, file);
    std::fputc('\n', file);
    // The flush is the line's write (the fault-injection point of tests).
    return osl_fault_check(OSL_FAULT_WRITE) == 0 && std::fflush(file) == 0 && !std::ferror(file)
               ? 0
               : -1;
}

int tge_close_file(FILE* file) {
    if (file == nullptr)
        return 0;
    return std::fclose(file) == 0 ? 0 : -1;
}

// Shows the logged messages one after another and returns how many there are, 0 without a log file
// and -1 if the log cannot be opened.
int tge_show_warnings(const char* app_dir, const char* base) {
    char path[TGE_PATH_SIZE];
    if (tge_work_path(path, sizeof path, app_dir, base, TGE_KIND_TEO) != 0)
        return -1;
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        tge_message_box(path, tge_msg("e_tgefio"), 0);
        return -1;
    }
    char line[TGE_LOG_LINE_MAX + 1];
    int n = 0;
    // A first reading counts the entries, because each caption states its number out of the total.
    // Lines without the separator are not counted.
    while (read_log_line(f, line))
        if (std::strchr(line, '\xFE') != nullptr)
            n++;
    std::rewind(f);
    int i = 0;
    while (i < n && read_log_line(f, line)) {
        char* mark = std::strchr(line, '\xFE');
        if (mark == nullptr)
            continue;
        *mark = '\0';
        i++;
        char part[64];
        tge_format(part, sizeof part, tge_msg("e_msgxofy"), "dd", i, n);
        char caption[TGE_CAPTION_MAX + 1 + 4 + sizeof part];
        fmt_snprintf(caption, sizeof caption, "%.49s -- %s", line, part);
        // A nonzero answer skips the remaining boxes, but the full count is still returned, so the
        // caller knows that there were warnings.
        if (tge_message_box(mark + 1, caption, 2) != 0)
            break;
    }
    std::fclose(f);
    return n;
}

// ---- Change files ------------------------------------------------------------------------

const char* tge_file_ext(int kind) {
    switch (kind) {
    case TGE_KIND_TEI:
        return "tei";
    case TGE_KIND_TEO:
        return "teo";
    case TGE_KIND_TEW:
        return "tew";
    case TGE_KIND_EXE:
        return "exe";
    default:
        // An unknown kind gives an empty extension, which tge_make_path treats as none.
        return "";
    }
}

int tge_make_path(char* buf, size_t size, const char* dir, const char* sub, const char* base,
                  const char* ext) {
    if (buf == nullptr || size == 0 || dir == nullptr || base == nullptr)
        return -1;
    // Emptied early, so that a later failure leaves an empty text and not an old path.
    buf[0] = '\0';
    PathObject* p = path_new();
    if (p == nullptr) {
        tge_error_box(tge_msg("nomem"));
        return -1;
    }
    path_set_dir(p, dir);
    if (sub != nullptr && sub[0] != '\0')
        path_append_dir(p, sub);
    // The name of a path object carries its extension.
    char name[PATH_NAME_SIZE];
    if (ext != nullptr && ext[0] != '\0')
        fmt_snprintf(name, sizeof name, "%s.%s", base, ext);
    else
        fmt_snprintf(name, sizeof name, "%s", base);
    path_set_name(p, name);
    char text[PATH_TEXT_MAX + 1];
    bool ok = path_to_text(p, text, sizeof text) != nullptr;
    path_free(p);
    // A text that reaches PATH_TEXT_MAX is refused as well as one too long for the caller, since
    // it may have been cut.
    if (!ok || std::strlen(text) >= size || std::strlen(text) >= PATH_TEXT_MAX)
        return -1;
    std::memcpy(buf, text, std::strlen(text) + 1);
    return 0;
}

int tge_work_path(char* buf, size_t size, const char* dir, const char* base, int kind) {
    // The name check has to come before the copy: it limits the length to what the local buffer
    // holds.
    if (dir == nullptr || !tge_task_name_ok(base))
        return -1;
    char lower[TGE_BASE_MAX + 1];
    std::memcpy(lower, base, std::strlen(base) + 1);
    // File names are in lower case, so a task named Abc gets abc.tei.
    str_lower(lower);
    return tge_make_path(buf, size, dir, nullptr, lower, tge_file_ext(kind));
}

int tge_program_path(char* buf, size_t size, const char* root, const char* task) {
    if (root == nullptr || !tge_task_name_ok(task))
        return -1;
    char lower[TGE_BASE_MAX + 1];
    std::memcpy(lower, task, std::strlen(task) + 1);
    str_lower(lower);
    // Programs carry no extension on this system.
    return tge_make_path(buf, size, root, "bin", lower, nullptr);
}

// Returns 1 if the file is missing, 0 if it is there and -1 if no path can be built. Callers must
// therefore compare with 0 to learn that it exists.
int tge_file_missing(const char* dir, const char* base, int kind) {
    char path[TGE_PATH_SIZE];
    if (tge_work_path(path, sizeof path, dir, base, kind) != 0)
        return -1;
    struct stat st;
    return stat(path, &st) != 0 ? 1 : 0;
}

// A file that is not there counts as removed, so a caller may ask without knowing whether it was
// created.
int tge_remove_work_file(const char* dir, const char* base, int kind) {
    char path[TGE_PATH_SIZE];
    if (tge_work_path(path, sizeof path, dir, base, kind) != 0)
        return -1;
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    if (std::remove(path) != 0) {
        tge_message_box(path, tge_msg("e_tgefio"), 0);
        return -1;
    }
    return 0;
}

// ---- Boxes -----------------------------------------------------------------------------------

int tge_message_box(const char* text, const char* caption, int kind) {
    // The error and canceled boxes end here too, so the host has one entry point for them; its
    // answer is passed back unchanged.
    return host_message_box(text, caption, kind);
}

int tge_error_box(const char* text) {
    return tge_message_box(text, tge_msg("Error"), 0);
}

int tge_canceled_box(const char* text) {
    return tge_message_box(text, tge_msg("Canceled"), 0);
}
