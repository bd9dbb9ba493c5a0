// ed_menu: the editor's menu bar, its accelerators and the menu state.
//
// The menu bar GraphicsEditMenu (ed_menu_data.cpp) is built in the UI
// language of start-up (English, German or French: the same popups, items,
// ids and separators in the same order).  Table 1003's keys sit on the
// items of the same ids, so a grayed item sends nothing; the keys of ids
// without an item (1201 Escape, 4217 Ctrl+T) are frame keys that reach the
// dispatch and its fallback.  In test mode no key is translated.
//
// The state functions keep the items (and the toolbox buttons of the same
// ids) enabled, grayed and checked after the editor's state: no drawing,
// a drawing open, the selection and the animations of its object, test
// mode, the paste buffer and the undo list.  Every wrapper also sets the
// toolbox button of its id.
//
// Everything runs on the user-interface thread; every function accepts a
// null context or menu and then does nothing.
#pragma once

#include <cstdint>

struct EditorContext;
struct GuiMenu;
struct GuiWindow;

// ---- The menu and accelerator tables --------------------------------------------

// One entry of the menu table, in bar order: a popup opens (its items follow
// until its END; a popup inside a popup is a cascade), an item, a separator.
enum EdMenuEntryKind { ED_ME_POPUP = 1, ED_ME_ITEM = 2, ED_ME_SEPARATOR = 3, ED_ME_END = 4 };
enum EdMenuLanguage { ED_ML_EN = 0, ED_ML_DE = 1, ED_ML_FR = 2 };
struct EdMenuEntry {
    int8_t kind;         // EdMenuEntryKind
    int16_t id;          // command id of an item, else 0
    const char* text[3]; // caption in EN, DE, FR (UTF-8; shortcut text after a tab)
};
const EdMenuEntry* ed_menu_entries(int* count);

// One key of table 1003 (flags as GuiAccel's).
// The animation items whose marks the menu derives (ed_menu_animation_marks).
enum { ED_ID_SECURITY = 4213, ED_ID_TEMPLATE = 4214, ED_ID_SCRIPT = 4216 };
enum { ED_ACC_VIRTKEY = 0x1, ED_ACC_SHIFT = 0x4, ED_ACC_CONTROL = 0x8, ED_ACC_ALT = 0x10 };
struct EdAccel {
    uint16_t key;  // virtual key, or the control character
    uint8_t flags; // ED_ACC_*
    int16_t id;    // command id
};
const EdAccel* ed_accelerator_table(int* count);

// The table index of a UI language (EdLanguage of ed_main.h): DE 1, FR 2,
// anything else 0.
int ed_menu_language_index(int ui_language);
// A new menu bar in the language (ed_menu_language_index), texts in the code
// page; *windows (when given) gets its Windows popup (4301 to 4303; the
// open drawings' entries are appended after them).  Null when memory runs
// out.
GuiMenu* ed_menu_build(int language, GuiMenu** windows);
// Puts table 1003 on the frame window (after its menu bar).  0 or -1.
int ed_install_accelerators(GuiWindow* frame);

// ---- Wrappers ---------------------------------------------------------------------

// The frame window's menu bar.
GuiMenu* ed_get_menu(EditorContext* ctx);
// Appends a text item id to menu: 0 appended, 1 not.
int ed_menu_append(GuiMenu* menu, int id, const char* text);
// Deletes the item id.
void ed_menu_delete(GuiMenu* menu, int id);
// Enables (flag non-zero) or grays (0) item id and its toolbox button.
void ed_menu_enable(GuiMenu* menu, int id, int flag);
// Checks item id and shows its toolbox button pressed when flag is 0;
// unchecks and releases them otherwise.
void ed_menu_check(GuiMenu* menu, int id, int flag);
// Enables or grays every id of a zero-terminated list.
void ed_menu_enable_list(EditorContext* ctx, const int16_t* list);
void ed_menu_gray_list(EditorContext* ctx, const int16_t* list);
// Replaces the text of the first item of the popup of the bar that starts
// with id; nothing when no popup starts with it.
void ed_menu_set_text(EditorContext* ctx, int id, const char* text);

// ---- Id lists (zero-terminated) -------------------------------------------------

extern const int16_t ed_list_startup_enable[];
extern const int16_t ed_list_startup_gray[];
extern const int16_t ed_list_drawing_open[];
extern const int16_t ed_list_selection[];
extern const int16_t ed_list_one_enable[];
extern const int16_t ed_list_one_gray[];
extern const int16_t ed_list_composite_enable[];
extern const int16_t ed_list_composite_gray[];
extern const int16_t ed_list_part_gray[];
extern const int16_t ed_list_several_enable[];
extern const int16_t ed_list_several_gray[];
extern const int16_t ed_list_animation[];
extern const int16_t ed_list_order[];
extern const int16_t ed_list_test_gray[];

// The allowed Animation items of a class type (GobjType), or null for none.
const int16_t* ed_menu_anim_ids(int type);
// id when the list holds it, else 0.
int ed_id_in_list(const int16_t* list, int id);

// ---- The observer of the core ------------------------------------------------------

// Registers the menu bar as an observer of the core (ed_notify.h): a
// changed selection gives ed_menu_update, a changed undo list
// ed_menu_undo_text, a changed paste buffer ed_menu_paste_state, test mode
// going on or off ed_menu_test_mode (and the check mark of Animation/Test),
// changed animations without a changed selection ed_menu_animation_marks,
// the drawing's own ed_menu_drawing_marks, its security ed_menu_security_mark,
// a drawing opened (ED_E_OPENED) ed_menu_after_open, and the last drawing
// gone (none current, none open) ed_menu_initial.  Called by ed_init (again: nothing changes).
void ed_menu_observe(void);

// ---- State functions -------------------------------------------------------------

// Start-up and no drawing left: enable the start-up list, gray the
// start-up gray list, uncheck the animation items; without a current
// drawing also the Undo text (ed_menu_undo_text: "Can't Undo").
void ed_menu_initial(EditorContext* ctx);
// A drawing was opened or activated: enable the drawing-open list, the Undo
// text, Paste with a paste buffer, 4234 and 4236 with a view record (grayed
// without one).
void ed_menu_after_open(EditorContext* ctx);
// Enable Paste while the paste buffer is set.
void ed_menu_paste_state(EditorContext* ctx);
// Gray the selection items and uncheck the animation items.
void ed_menu_no_selection(EditorContext* ctx);
// The state for the current selection (none, several, one object with its
// class's animation items and the order items).
void ed_menu_update(EditorContext* ctx);
// The marks that follow the one selected object's animations (nothing
// selected, several, or a type without animation items: unchecked):
// Template (ED_ID_TEMPLATE) checked and enabled while it carries template
// variables (GOBJ_F_TEMPLATE), else unchecked and grayed; Script
// (ED_ID_SCRIPT) checked while it has a script animation.
void ed_menu_animation_marks(EditorContext* ctx);
// The marks of the current drawing's own animations named in what (EdWhat
// bits; nothing without a drawing): Beep (4210, ED_N_BEEP), Print Screen
// (4209, ED_N_PRINT_SCREEN) and Function Keys (4207, ED_N_FUNCTION_KEYS)
// checked while its ROOT has one of their kind; with ED_N_VIEW_RECORD 4234
// and 4236 enabled with a view record, grayed without one.
void ed_menu_drawing_marks(EditorContext* ctx, unsigned what);
// Security (ED_ID_SECURITY) checked while the current drawing's ROOT has a
// security block (nothing without a drawing).
void ed_menu_security_mark(EditorContext* ctx);
// Entering (non-zero) test mode: animation items unchecked, everything
// grayed but Cycle Test (4230), the frame keys off; leaving: the start-up
// and drawing-open state again, 4230 grayed, the frame keys on.
void ed_menu_test_mode(EditorContext* ctx, int entering);
// Unchecks every id of list and 4214, 4203, 4216; without a current drawing
// also 4209, 4210, 4207.
void ed_menu_uncheck_anims(EditorContext* ctx, const int16_t* list);
// Enable or gray Find Next (4140).
void ed_menu_find_next_on(EditorContext* ctx);
void ed_menu_find_next_off(EditorContext* ctx);
// Text and state of Edit/Undo (4136): the find state reset; no drawing:
// CANT_UNDOCTRLZ2, grayed; no record: UNDO2 + CtrlZ1, grayed; else enabled
// with UNDO2 + the newest record's kind text (ed_menu_undo_key; for a DRAW
// the text of DRAW and of ARC or ELLIPSE, SPLINE or POLYGON, or the class
// name) + "\tCtrl+Z".
void ed_menu_undo_text(EditorContext* ctx);
// The catalogue key of an undo kind's action, or null (19, 20, 22 and kinds
// outside 1 to 30; 9 is DRAW).
const char* ed_menu_undo_key(int kind);
