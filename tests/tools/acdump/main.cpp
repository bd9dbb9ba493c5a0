// acdump [-d DIRS] FILE.ac: parses an AC file and prints its TaskDesc tree,
// one record a line, indented by level; then every error box the parse
// showed, as "error: TEXT".  -d sets the AC parser's application directory
// (where define and key files are searched; QVROOT otherwise).  Exit code 0
// when the file parsed, 1 when it failed, 2 for a usage error.  Used by
// golden tests of the AC grammar.  A file that cannot be read: its name and
// the cause on stderr, exit code 1.
#include "base/key.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "tests/support/testhost.h"
#include "tests/tools/tool_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Writes a text between double quotes (null as -), with backslash, quote
// and control bytes escaped.
static void put_text(const char* s) {
    if (s == nullptr) {
        std::fputs("-", stdout);
        return;
    }
    std::putchar('"');
    tool_put_escaped(s, '"');
    std::putchar('"');
}

static void attr(const char* name, const char* value) {
    std::printf(" %s=", name);
    put_text(value);
}

static int key_count(const KeyValue* first) {
    const KeyList* l = acp_key_list_of(first);
    return l != nullptr ? l->count : 0;
}

static void dump_triple(const char* what, const AcTriple* t) {
    if (t == nullptr)
        return;
    std::printf("      %s", what);
    attr("a", t->first);
    attr("b", t->second);
    attr("c", t->third);
    std::putchar('\n');
}

static void dump_field(const FieldDesc* f) {
    std::printf("    field");
    attr("name", f->name);
    std::printf(" type=%d width=%d prec=%d flags=0x%04X", f->type, f->width, f->precision,
                f->flags);
    if (f->id_text != nullptr || f->control != 0) {
        std::printf(" id=%d", f->id);
        attr("id_text", f->id_text);
        std::printf(" control=%d", f->control);
    }
    attr("min", f->min);
    attr("max", f->max);
    attr("def", f->def);
    attr("def2", f->def2);
    attr("key", f->key_file);
    std::printf(" keys=%d", key_count(f->keys));
    attr("key2", f->key_file2);
    std::printf(" keys2=%d", key_count(f->keys2));
    attr("heading", f->heading);
    std::printf(" hnum=%d kit=%d", f->heading_number, f->kit_field);
    attr("source", f->source != nullptr ? f->source->name : nullptr);
    std::putchar('\n');
    for (const RelateDesc* r = f->relations; r != nullptr; r = r->next) {
        std::printf("      relate");
        attr("ct", r->ct_name);
        attr("column", r->column);
        attr("text", r->text);
        std::putchar('\n');
    }
    dump_triple("structag", f->structag);
    dump_triple("validlist", f->validlist);
}

static void dump_table(const TableDesc* t) {
    std::printf("  ct");
    attr("name", t->name);
    attr("file", t->file);
    attr("title", t->title);
    std::printf(" id=%d flags=0x%04X fields=%d keys=%d total_width=%d\n", t->id, t->flags,
                t->field_count, t->key_count, t->total_width);
    std::printf("    edit kind=%u", t->edit_kind);
    attr("text", t->edit_text);
    if (t->edit_exec != nullptr) {
        attr("exec1", t->edit_exec->first);
        attr("exec2", t->edit_exec->second);
        attr("exec3", t->edit_exec->third);
    }
    std::printf(" text_buffers=%d%d%d", t->text_name != nullptr, t->text_domain != nullptr,
                t->text_path != nullptr);
    std::printf(" validate=%u", t->validate_kind);
    attr("vtext", t->validate_text);
    std::printf(" delete=%u", t->delete_kind);
    attr("dtext", t->delete_text);
    attr("tagedit", t->tagedit);
    attr("rowguid", t->rowguid != nullptr ? t->rowguid->name : nullptr);
    std::putchar('\n');
    for (const FieldDesc* f = t->fields; f != nullptr; f = f->next)
        dump_field(f);
    for (const KeyFieldDesc* k = t->keys; k != nullptr; k = k->next) {
        std::printf("    key");
        attr("name", k->name);
        std::printf(" width=%d flags=0x%02X", k->width, k->flags);
        if (k->id_text != nullptr) {
            std::printf(" id=%d", k->id);
            attr("id_text", k->id_text);
        }
        attr("heading", k->heading);
        std::printf(" hnum=%d", k->heading_number);
        attr("relating_ct", k->relating_ct);
        attr("relating_field", k->relating_field);
        std::putchar('\n');
    }
    for (const IndexDesc* x = t->indexes; x != nullptr; x = x->next) {
        std::printf("    index");
        attr("name", x->name);
        attr("expr", x->expression);
        std::printf(" unique=%d key_length=%d\n", x->unique, x->key_length);
    }
    if (t->seq != nullptr) {
        std::printf("    seq");
        attr("name", t->seq->name);
        std::printf(" width=%d\n", t->seq->width);
    }
    if (t->domain != nullptr) {
        std::printf("    domain");
        attr("name", t->domain->name);
        std::printf(" width=%d\n", t->domain->width);
    }
    if (t->panel != nullptr) {
        std::printf("    panel");
        attr("name", t->panel->name);
        std::printf(" %d %d %d %d\n", t->panel->n[0], t->panel->n[1], t->panel->n[2],
                    t->panel->n[3]);
    }
    for (const DialogDesc* d = t->dialogs; d != nullptr; d = d->next) {
        std::printf("    dialog id=%d", d->id);
        attr("id_text", d->id_text);
        attr("text", d->text);
        std::putchar('\n');
    }
    for (const CtrlFieldDesc* c = t->ctrl_fields; c != nullptr; c = c->next) {
        std::printf("    ctrlfld id=%d width=%d", c->id, c->width);
        attr("id_text", c->id_text);
        attr("text1", c->text1);
        attr("text2", c->text2);
        std::putchar('\n');
    }
}

static void dump_task(const TaskDesc* task) {
    std::printf("task");
    attr("name", task->name);
    attr("title", task->title);
    attr("raw_title", task->raw_title);
    if (task->gtitle != nullptr) {
        attr("gtitle1", task->gtitle->first);
        attr("gtitle2", task->gtitle->second);
    }
    attr("raw_gtitle", task->raw_gtitle);
    attr("guid", task->guid);
    attr("xlates", task->xlates);
    std::printf(" tables=%d\n", task->table_count);
    for (const TableDesc* t = task->tables; t != nullptr; t = t->next)
        dump_table(t);
}

int main(int argc, char** argv) {
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "-d") == 0) {
        ac_set_app_dir(argv[i + 1]);
        i += 2;
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "usage: acdump [-d DIRS] FILE.ac\n");
        return 2;
    }
    // A file that cannot be read is named with the cause (the parser
    // itself reports nothing for it).
    if (std::FILE* f = std::fopen(argv[i], "rb")) {
        std::fclose(f);
    } else {
        std::fprintf(stderr, "acdump: %s: %s\n", argv[i], std::strerror(errno));
        return 1;
    }
    testhost_reset();
    TaskDesc task = {};
    int rc = ac_parse_file(argv[i], &task);
    dump_task(&task);
    // Error texts begin with the path: shown with the file's base name so
    // that dumps do not depend on where the file lies.
    std::string path = argv[i];
    std::string base = path.substr(path.rfind('/') + 1);
    for (const TestHostCall& c : testhost_calls_of("host_error_box")) {
        std::string text = c.args.empty() ? "" : c.args[0];
        if (text.compare(0, path.size(), path) == 0)
            text = base + text.substr(path.size());
        std::printf("error: ");
        put_text(text.c_str());
        std::putchar('\n');
    }
    ac_free_task(&task);
    acp_free_keys();
    return rc == 0 ? 0 : 1;
}
