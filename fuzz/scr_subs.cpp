// Fuzz target for the GUI sub and tag event records of scripted objects.
// The input is read twice: as the class data of a scripted object in a
// drawing-file stream (the GUI sub record, then the tag event record), and
// as a text holding a GUI_SUBS and a TAG_SUBS section.  Whatever reads is
// written again, read back and must write the same bytes or lines; the only
// failures allowed are the library's file (-3) and argument (-6) failures.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/gfs.h"
#include "base/host.h"
#include "base/uexception.h"
#include "base/ufile.h"
#include "fuzz/fuzz_scratch.h"
#include "script/scr_guisubs.h"
#include "script/scr_source.h"
#include "script/scr_tagevents.h"
#include "tests/support/testhost.h"

namespace {

class Lines : public ScrLineOutput {
public:
    void puts(const char* line) override { text += std::string(line) + "\n"; }
    std::string text;
};

void check_failure() {
    if (uException::check() != 1 || (uException::code() != -3 && uException::code() != -6)) {
        abort();
    }
}

void put_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        abort();
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        abort();
    }
    std::fclose(f);
}

// The bytes of both records as write_binary gives them.
std::string write_records(const std::string& path, const GuiSubSet& gui, const TriggerGroupList& tags) {
    GfsFile* w = gfs_open(path.c_str(), "wb");
    if (w == nullptr) {
        abort();
    }
    gui.write_binary(w);
    tags.write_binary(w);
    if (gfs_close(w) != 0) {
        abort();
    }
    GfsFile* r = gfs_open(path.c_str(), "rb");
    std::string out;
    char buf[4096];
    int n;
    while ((n = gfs_read(r, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    gfs_close(r);
    return out;
}

void binary_pass(const std::string& input) {
    static const std::string in_path = fuzz_scratch_file("subs.gfs");
    static const std::string out_path = fuzz_scratch_file("again.gfs");
    put_file(in_path, input);
    GuiSubSet gui;
    TriggerGroupList tags;
    GfsFile* f = gfs_open(in_path.c_str(), "rb");
    if (f == nullptr) {
        abort();
    }
    uException::reset();
    try {
        gui.read_binary(f);
        tags.read_binary(f);
    } catch (...) {
        check_failure();
        gfs_close(f);
        return;
    }
    gfs_close(f);
    std::string first = write_records(out_path, gui, tags);
    put_file(in_path, first);
    GuiSubSet gui2;
    TriggerGroupList tags2;
    f = gfs_open(in_path.c_str(), "rb");
    try {
        gui2.read_binary(f);
        tags2.read_binary(f);
    } catch (...) {
        abort(); // what was written must read
    }
    gfs_close(f);
    if (write_records(out_path, gui2, tags2) != first) {
        abort();
    }
}

// Imports both sections from path; returns their export, or "" on a failure.
bool import_sections(const std::string& path, GuiSubSet& gui, TriggerGroupList& tags) {
    uTextFile f(path.c_str(), UFM_READ);
    f.set_options(UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE);
    uException::reset();
    try {
        gui.import_text(f);
        tags.import_text(f);
    } catch (...) {
        check_failure();
        return false;
    }
    return true;
}

void text_pass(const std::string& input) {
    static const std::string path = fuzz_scratch_file("subs.txt");
    put_file(path, input);
    GuiSubSet gui;
    TriggerGroupList tags;
    if (!import_sections(path, gui, tags)) {
        return;
    }
    Lines first;
    gui.export_text(first);
    tags.export_text(first);
    put_file(path, first.text);
    GuiSubSet gui2;
    TriggerGroupList tags2;
    if (!import_sections(path, gui2, tags2)) {
        abort();
    }
    Lines second;
    gui2.export_text(second);
    tags2.export_text(second);
    if (second.text != first.text) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    testhost_set_default("host_program_kind", PK_EDITOR); // no tag lookups
    std::string input(reinterpret_cast<const char*>(data), size);
    binary_pass(input);
    text_pass(input);
    return 0;
}
