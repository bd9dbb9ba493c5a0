// sec_class: security classes and their use counts.
//
// A security class is a named set of rules applied to an operator action on
// a display object: whether the action is logged (LOGOP), whether errors
// are logged (LOGERR) and what is done on an error (ERRACT; 1 none, 2 error
// dialog, 3 log-on prompt, 4 beep).  Objects name their class, and every
// class counts the references to it (USE).
//
// The class rows live in the first table of the task of the AC file
// "gclasses.ac" (installation root), opened in the application directory
// and created when missing; "uclasses.ac" is loaded and registered for
// other users only.  The key columns hold key names of their fields' key
// files; a row carries their numbers (0 for a name not in the key file).
//
// Every public read or write first reloads a process-wide cache of at most
// 32 classes from the table (rows after the 32nd are not cached), so the
// cache always reflects the table.  Class names compare ignoring letter
// case.
//
// Use-count changes are queued per class, domain and drawing path while a
// drawing is edited; saving the drawing commits them (sec_class_use_apply),
// closing it unsaved drops them (sec_class_use_discard).  A commit reads the
// stored count and writes the new one inside one write bracket of the
// table, so programs committing at the same time add up; an entry stays
// queued until its row is written.
//
// Results: 0 success; -1 failure (not loaded, the table cannot be opened or
// lacks a column, a 33rd class, out of memory); table-layer results (18 not
// found, -1 with the EcmCode in the table descriptor) where stated.
#pragma once

#include <cstdint>

struct AcCatalogue;

enum {
    SEC_CLASS_MAX = 32,      // classes cached and accepted
    SEC_CLASS_NAME_MAX = 32, // longest class name
    SEC_DOMAIN_MAX = 16,     // longest domain of a queued change
    SEC_DRAWING_MAX = 128,   // longest drawing path of a queued change
};

// One cached class.
struct SecClassRow {
    char name[SEC_CLASS_NAME_MAX + 1]; // class name
    int32_t use_count;                 // references to the class (never below 0 when written)
    int16_t logop;                     // key number of LOGOP: log operator actions
    int16_t logerr;                    // key number of LOGERR: log errors
    int16_t erract;                    // key number of ERRACT: action on error
};

// Loads "gclasses.ac" and "uclasses.ac" from the installation root once per
// run (later calls return 0 at once) and keeps the application directory
// (at most 511 characters).  With a catalogue both tasks are registered in
// it (not owned).  0, or -1 when a file cannot be loaded or a registration
// fails (nothing stays loaded or registered).
int sec_classes_load(AcCatalogue* catalogue, const char* root, const char* app_dir);

// Closes the class table, takes both tasks out of the catalogue they were
// registered in and frees them; queued changes are dropped.  A later load
// starts afresh.
void sec_classes_free(void);

// Reloads the cache.  The number of classes, or -1.
int sec_class_count(void);

// Reloads the cache and returns its first class in a static row (the walk
// starts there), or null when there is none or the reload failed.
const SecClassRow* sec_class_first_row(void);

// The class after the last one returned, in a second static row, or null
// after the last.  The cache is not reloaded.
const SecClassRow* sec_class_next_row(void);

// Reloads the cache and fills row from the class named row->name (ignoring
// letter case).  0, or -1 when unknown or the reload failed.
int sec_class_get(SecClassRow* row);

// Reloads the cache; replaces the class of row's name (ignoring case; the
// row's spelling is stored) or adds it, then writes it to the table and
// reloads.  The write's result (0, or -1 with the EcmCode); -1 without any
// write when 32 classes exist already and the name is new.
int sec_class_put(const SecClassRow* row);

// Deletes the row of the class (name ignoring case) and reloads.  0, 18
// when there is no such class, or -1.
int sec_class_delete(const char* name);

// Queues +1 / -1 for the class in the drawing (texts cut to 32, 16 and 128
// characters; one entry per class, domain and path, compared ignoring
// letter case).  0, or -1 when out of memory (the change is lost).
int sec_class_use_add(const char* name, const char* domain, const char* drawing);
int sec_class_use_remove(const char* name, const char* domain, const char* drawing);

// Commits the queued changes of one drawing for every cached class: the
// stored count plus the delta (at least 0) is written and the entry freed.
// Entries of classes that are not cached stay queued.  0, or the first
// error (that entry and the ones not reached stay queued).
int sec_class_use_apply(const char* domain, const char* drawing);

// Drops every queued change of the drawing, whatever the class.  0.
int sec_class_use_discard(const char* domain, const char* drawing);

// Commits every queued change of every cached class (all drawings); every
// cached class is written, changed or not.  0, or the first error.
int sec_class_use_apply_all(void);

// ---- Operator classes ----------------------------------------------------------
//
// The classes granted to an operator are the rows of the first table of
// "uclasses.ac" (USERNAME, CLASSNAME), opened in the application directory
// and made when missing.  Operator and class names compare ignoring letter
// case.

// The classes of user (at most max copied into names, right-trimmed, in
// table order).  The number of the user's rows, or -1.
int sec_user_classes(const char* user, char (*names)[SEC_CLASS_NAME_MAX + 1], int max);

// Grants the class (which must be a class of the class table; its spelling
// there is stored) to user.  0; 17 granted already; 18 no such class; -1
// (not loaded, the table cannot be opened, or a table error).
int sec_user_class_add(const char* user, const char* cls);

// Takes the class (null: every class) from user, inside one write bracket.
// 0; 18 the class was not granted; -1.
int sec_user_class_remove(const char* user, const char* cls);
