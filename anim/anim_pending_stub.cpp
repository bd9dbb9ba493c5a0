// Temporary stand-ins for the display id table and the pending
// cross-reference queue until their modules land.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/animtag.h"
#include "anim/ndisp.h"
#include "base/mem.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/tagdb.h"

namespace {

// Holds the task of the display id table and an in-memory queue of cross-reference changes. The
// two queue functions pack their arguments into one array of eight texts and hand it to queue,
// which drops repeats and cancels opposites. A commit then picks the entries of one domain and
// table name and writes them to the tag database or just discards them.
TaskDesc* g_task = nullptr;

struct Pending {
    // In order: tag, column, CT name, table name, row id, sub-row id, domain, task. The commit
    // picks them by position, so this order and the arrays of the queue functions must agree.
    std::string v[8];
    int add;
};
std::vector<Pending> g_queue;

// Adding a reference twice leaves one entry; adding it and then deleting it leaves none, as the
// two changes undo each other.
int queue(int add, const char* const* v) {
    if (tagname_classify(v[0]) != 1)
        return 0;
    Pending p;
    for (int i = 0; i < 8; ++i)
        p.v[i] = v[i] ? v[i] : "";
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        bool same = true;
        // All eight texts must agree, letter case aside, for two changes to concern the same
        // reference.
        for (int i = 0; i < 8; ++i)
            same = same && strcasecmp(it->v[i].c_str(), p.v[i].c_str()) == 0;
        if (same) {
            // The erase makes the iterator invalid, so the function returns right after it.
            if (it->add != add)
                g_queue.erase(it);
            return 0;
        }
    }
    p.add = add;
    g_queue.push_back(p);
    return 0;
}

} // namespace

int anim_ndisp_open(const char* root, const char* app_dir, int create) {
    // A second open keeps the task already loaded and ignores its arguments.
    if (g_task)
        return 0;
    g_task = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc)));
    if (!g_task || ac_load_file(root, "ndisp.ac", g_task) != 0 || !g_task->tables ||
        tagdb_open_table(app_dir, g_task->tables, create) != 0) {
        // Cleans up after any of the steps: the close copes with a null task, one without tables
        // and a table that did not open.
        anim_ndisp_close();
        return -1;
    }
    return 0;
}

int anim_ndisp_close() {
    if (g_task) {
        // The table is closed first, while its descriptor still exists; the task is freed after
        // that.
        if (g_task->tables && g_task->tables->open)
            tagdb_close_table(g_task->tables);
        ac_free_task(g_task);
        gobj_mem_free(g_task);
        g_task = nullptr;
    }
    return 0;
}

int anim_ndisp_put(const char*, const char*, uint32_t, int) {
    return g_task ? 0 : -1;
}

int anim_ndisp_delete(const char*, const char*) {
    return g_task ? 0 : -1;
}

int animtag_queue_xref_add(const char* tag, const char* column, const char* ct_name,
                           const char* table_name, const char* row_id, const char* sub_row_id,
                           const char* domain, const char* task) {
    const char* v[8] = {tag, column, ct_name, table_name, row_id, sub_row_id, domain, task};
    return queue(1, v);
}

int animtag_queue_xref_delete(const char* tag, const char* column, const char* ct_name,
                              const char* table_name, const char* row_id,
                              const char* sub_row_id, const char* domain, const char* task) {
    const char* v[8] = {tag, column, ct_name, table_name, row_id, sub_row_id, domain, task};
    return queue(0, v);
}

int animtag_commit_xrefs(const char* domain, const char* table_name, int write) {
    int rc = 0;
    // The loop header has no increment: a skipped entry advances by hand, and erase returns the
    // entry after the one removed.
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (strcasecmp(it->v[6].c_str(), domain) != 0 ||
            strcasecmp(it->v[3].c_str(), table_name) != 0) {
            ++it;
            continue;
        }
        const auto& v = it->v;
        int r = 0;
        // With write 0 neither branch runs and r stays 0, so matching entries are dropped without
        // a table access. The add takes the task, v[7], before the domain, v[6].
        if (write && it->add)
            r = tagdb_add_xref(nullptr, v[0].c_str(), v[1].c_str(), v[2].c_str(), v[3].c_str(),
                               v[4].c_str(), v[5].c_str(), v[7].c_str(), v[6].c_str());
        else if (write)
            r = tagdb_delete_xref(nullptr, v[0].c_str(), v[1].c_str(), v[2].c_str(),
                                  v[3].c_str(), v[4].c_str(), v[5].c_str(), v[6].c_str());
        if (r != 0)
            rc = -1;
        it = g_queue.erase(it);
    }
    return rc;
}
