// batch_host: the host hooks the batch utilities answer alike where they
// differ from the neutral table (see batch_host.h).
#include "utilities/batchhost/batch_host.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"

#ifndef BATCH_HOST_OWN_LOG
// Reads and writes "succeed" without touching anything (see batch_host.h
// for why the batch utilities do not give the neutral -1).
int host_rt_read(int, const uint32_t*, int, RtValueBlock*) {
    return 0;
}
int host_rt_read_anim(int, const uint32_t*, int, RtValueBlock*) {
    return 0;
}
int host_rt_write(int, const uint32_t*, int, RtValueBlock*) {
    return 0;
}
#endif

// The import report: each entry is printed (host_show_message, caption
// "CAUTION") in the words of the editor's import report (IMPTAG_*).  A
// tag's new name completes the entry before it, so an entry is held until
// its detail, the next entry, the next import or the end of the program.
namespace {

struct ImportEntry {
    const char* key = nullptr; // IMPTAG_* of the entry; null when none is held
    std::string tag;           // the tag as the file names it
    std::string first;         // the database's value
    std::string second;        // the file's value
    std::string name;          // the name it is imported under
};

void print_entry(ImportEntry* e) {
    if (!e->key)
        return;
    const char* f = msg_lookup(e->key);
    const std::string name = e->name.empty() ? e->tag : e->name;
    char out[1024];
    if (std::strcmp(e->key, "IMPTAG_ADD") == 0 || std::strcmp(e->key, "IMPTAG_TVR") == 0) {
        if (fmt_conversions_are(f, "s"))
            fmt_snprintf(out, sizeof out, f, e->tag.c_str());
        else
            std::snprintf(out, sizeof out, "%s %s", e->key, e->tag.c_str());
    } else if (fmt_conversions_are(f, "ssss")) {
        fmt_snprintf(out, sizeof out, f, e->tag.c_str(), e->first.c_str(), name.c_str(),
                     e->second.c_str());
    } else {
        std::snprintf(out, sizeof out, "%s %s %s %s %s", e->key, e->tag.c_str(), e->first.c_str(),
                      name.c_str(), e->second.c_str());
    }
    host_show_message(out, msg_lookup("CAUTION"));
    *e = ImportEntry{};
}

// The entry held; printed at the end of the program at the latest.
struct HeldEntry {
    ImportEntry entry;
    ~HeldEntry() { print_entry(&entry); }
};
HeldEntry held;

void hold(const char* key, const char* tag, std::string first = "", std::string second = "") {
    print_entry(&held.entry);
    held.entry = ImportEntry{key, tag ? tag : "", std::move(first), std::move(second), ""};
}

} // namespace

int host_import_begin(void) {
    print_entry(&held.entry);
    return 0;
}
void host_import_note_tag(const char* name) {
    hold("IMPTAG_ADD", name);
}
void host_import_note_type(const char* name, const char* old_type, const char* new_type) {
    hold("IMPTAG_TYPE", name, old_type ? old_type : "", new_type ? new_type : "");
}
void host_import_note_dim(const char* name, const char* old_dim, const char* new_dim, int) {
    hold("IMPTAG_DIM", name, old_dim ? old_dim : "", new_dim ? new_dim : "");
}
void host_import_note_length(const char* name, int32_t first, int32_t second) {
    // first is the file's length, second the database's.
    hold("IMPTAG_LEN", name, std::to_string(second), std::to_string(first));
}
void host_import_note_detail(const char* text) {
    if (held.entry.key && text && *text) {
        held.entry.name = text;
        print_entry(&held.entry);
    }
}
void host_import_note_tvr(const char* name) {
    hold("IMPTAG_TVR", name);
}
