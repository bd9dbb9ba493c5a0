// scr_events: the event lists a scripted object hands to the script editor.
//
// A GUI event list names the drawing, mouse and text-input events an object
// offers; a tag event list names the object's tag events and their trigger
// tags.  Both are singly linked lists of nodes whose texts are allocated
// with malloc and owned by the node; the free functions free a whole list.
#pragma once

#include <cstdint>

// One GUI event an object offers.
struct GuiEventInfo {
    char* suffix;       // the event's part of its routine name, e.g. "Click"
    char* name;         // the name shown to the user
    char* args;         // the routine's argument list, e.g. "(Button As Integer)"
    GuiEventInfo* next; // the next event, null at the end
    int32_t category;   // event group: 0 drawing, 1 mouse, 2 text input
};

// One tag event of an object.
struct TagEventInfo {
    char* sub_name;     // the event's name (part of its routine name)
    char** triggers;    // its trigger tag texts, ended by a null element
    TagEventInfo* next; // the next event, null at the end
};

// Frees every node of a GUI event list and its texts.  Null is allowed.
void scr_free_gui_events(GuiEventInfo* first);
// Frees every node of a tag event list, its names and trigger texts.  Null
// is allowed.
void scr_free_tag_events(TagEventInfo* first);
