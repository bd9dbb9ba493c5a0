// ed_help: the editor's help pages (see ed_help.h).
#include "src/drafon/ui/ed_help.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/def.h"
#include "base/msg.h"
#include "base/path.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_help_table.h"
#include "src/drafon/ui/ed_ui.h"

namespace {

enum { HELP_PATH_SIZE = 128, HELP_TOPIC_SIZE = 160 };
char help_path[HELP_PATH_SIZE];   // "{root}/HELP/{LANG}/Mimicraft", "" until built
char help_topic[HELP_TOPIC_SIZE]; // the last topic text

// Builds the help path and reads the editor's help names once.  0 or -1.
int build_help_path() {
    if (help_path[0])
        return 0;
    if (!ed_root_dir[0])
        return -1;
    char lang[8] = "EN";
    const char* l = msg_get_language();
    if (l && *l) {
        size_t n = 0;
        for (; l[n] && n < sizeof lang - 1; n++)
            lang[n] = (char)std::toupper((unsigned char)l[n]);
        lang[n] = 0;
    }
    int n = std::snprintf(help_path, sizeof help_path, "%s/HELP/%s/Mimicraft", ed_root_dir, lang);
    if (n < 0 || n >= (int)sizeof help_path) {
        help_path[0] = 0;
        return -1;
    }
    // The names of the editor's own help contexts (the main window, the
    // standard buttons).
    if (PathObject* names = path_search(ed_root_dir, "HELP/mimicraft.def")) {
        char text[512];
        if (path_to_text(names, text, sizeof text))
            def_read_file(text);
        path_free(names);
    }
    return 0;
}

// The #define name of a number, else the number.
std::string name_of(int value) {
    const char* n = def_name_of_value(value);
    return n ? std::string(n) : std::to_string(value);
}

} // namespace

const char* ed_help_topic(const char* context, const char* item) {
    std::string key = std::string(context ? context : "") + "_" + (item ? item : "");
    const char* page = key.c_str();
    for (const EdHelpTopic& t : kEdHelpTopics)
        if (!strcasecmp(t.key, key.c_str())) {
            page = t.page;
            break;
        }
    std::snprintf(help_topic, sizeof help_topic, "/html/%s.htm", page);
    return help_topic;
}

const char* ed_help_path(void) {
    return help_path;
}

void ed_help_reset(void) {
    help_path[0] = 0;
    help_topic[0] = 0;
}

int ed_help(int context, int item) {
    if (build_help_path() != 0)
        return -1;
    const char* topic = ed_help_topic(name_of(context).c_str(), name_of(item).c_str());
    std::string page = std::string(help_path) + topic;
    // An installation copied from elsewhere may spell the folders otherwise.
    std::string rel = page.substr(std::strlen(ed_root_dir) + 1);
    if (PathObject* found = path_search(ed_root_dir, rel.c_str())) {
        char text[512];
        if (path_to_text(found, text, sizeof text))
            page = text;
        path_free(found);
    }
    if (UiDriver* ui = ed_ui())
        ui->show_help(page.c_str());
    return 0;
}
