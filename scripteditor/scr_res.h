// scr_res: the script editor's resources in English, German and French:
// menus 128 (object scripts) and 143 (script libraries), accelerator table
// 128, toolbar 128, the About box (dialog 100), the texts of the tag
// event dialogs (140, 146) and the object properties box (141), and the
// string table.
//
// Texts are UTF-8, exactly as shown to the user ("\t" separates a menu
// text from its shortcut text).  The language is chosen once at start
// (scr_res_set_language); every lookup then answers in it.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

enum ScrLanguage { SCR_EN = 0, SCR_DE = 1, SCR_FR = 2 };

enum ScrMenuKind {
    SCR_M_POPUP,     // a popup: the following deeper entries are its contents
    SCR_M_ITEM,      // a command
    SCR_M_SEPARATOR, // a separator line
};

// One entry of a menu, in order: a popup is followed by its contents (one
// level deeper).
struct ScrMenuEntry {
    int depth;            // 0 a popup of the menu bar, 1 its entries, 2 entries of a sub-popup
    ScrMenuKind kind;     // popup, command or separator
    int id;               // the command id (0 for popups and separators)
    bool grayed;          // the entry begins disabled
    const char* text[3];  // EN, DE, FR
};

// One accelerator of table 128.
struct ScrAccel {
    const char* keys; // the key in QKeySequence's portable text form
    int id;           // the command it sends
};

// Command ids the editor uses by name.
enum {
    SCR_ID_VALIDATE = 59394,
    SCR_ID_SAVE = 32782,
    SCR_ID_SAVE_AS = 32841,
    SCR_ID_IMPORT = 32774,
    SCR_ID_EXPORT = 32775,
    SCR_ID_DELETE = 32776,
    SCR_ID_CLOSE = 57665,
    SCR_ID_UNDO = 57643,
    SCR_ID_REDO = 57644,
    SCR_ID_CUT = 57635,
    SCR_ID_COPY = 57634,
    SCR_ID_PASTE = 57637,
    SCR_ID_FIND = 57636,
    SCR_ID_REPLACE = 57641,
    SCR_ID_REPEAT = 57640, // Find Next (F3); on no menu
    SCR_ID_TOOLBAR = 59392,
    SCR_ID_STATUS_BAR = 59393,
    SCR_ID_DEFINE_TAG_EVENT = 32790,
    SCR_ID_HELP_TOPICS = 57667,
    SCR_ID_HELP_DEFAULT = 57671,
    SCR_ID_HELP = 57670,
    SCR_ID_CONTEXT_HELP = 57669,
    SCR_ID_NEXT_PANE = 57680,
    SCR_ID_PREV_PANE = 57681,
    SCR_ID_OBJECT_PROPERTIES = 32788,
    SCR_ID_ABOUT = 57664,
    SCR_ID_FIRST_TAG_ITEM = 32829,
    SCR_ID_OVERWRITE_PANE = 59140,
    SCR_ID_LINE_COL_PANE = 61204,
};

// Sets the language: "EN", "DE" or "FR" (anything else is English).
void scr_res_set_language(const std::string& lang);
ScrLanguage scr_res_language();
// Menu 128 or 143 (*count entries); null with *count 0 for another id.
const ScrMenuEntry* scr_res_menu(int id, size_t* count);
// Accelerator table 128.
const ScrAccel* scr_res_accels(size_t* count);
// Toolbar 128: command ids in button order, 0 for a separator.
const int* scr_res_toolbar(size_t* count);
// Entry text in the current language.
QString scr_res_entry_text(const ScrMenuEntry& e);
// String id in the current language; "" for an id the table does not hold.
QString scr_res_text(int id);
// String id in a given language.
QString scr_res_text_in(int id, ScrLanguage lang);
// Text of a control of dialog 140, 141 or 146 in the current language:
// control 0 is the caption, -1 and -2 the labels (140: "Event Name:" and
// the "Tag List" group; 146: "New Event Name:"); "" for others.
QString scr_res_dlg_text(int dialog, int control);
// Dialog 100: its caption and its text.
QString scr_res_about_caption();
QString scr_res_about_text();
