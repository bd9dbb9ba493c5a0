// scr_events: freeing the event lists handed to the script editor.
#include "script/scr_events.h"

#include <cstdlib>

void scr_free_gui_events(GuiEventInfo* first) {
    while (first) {
        // The link is read before the node holding it is freed.
        GuiEventInfo* next = first->next;
        free(first->suffix);
        free(first->name);
        free(first->args);
        free(first);
        first = next;
    }
}

void scr_free_tag_events(TagEventInfo* first) {
    while (first) {
        TagEventInfo* next = first->next;
        free(first->sub_name);
        if (first->triggers) {
            // The texts go before the array that points to them, and the null element ends the
            // walk. An event without triggers has no array to walk.
            for (char** t = first->triggers; *t; t++)
                free(*t);
            free(first->triggers);
        }
        free(first);
        first = next;
    }
}
