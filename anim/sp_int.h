// sp_int: what the files of the SP layer share among themselves.
#pragma once

#include <cstddef>

struct SpRecord;
struct SpValue;
struct TableDesc;
struct TaskDesc;
struct ObjRecord;

// The cursor shared by the table-CT option walk and the record walk of the
// loading layer (one walk at a time).
extern SpRecord* sp_shared_cursor;

// The AC field name of a value (id text, else the column name); null for a
// value without such a name.
const char* sp_value_field_name(const SpValue* value);
// The column name of a data, key or domain value; null for the others.
const char* sp_value_column(const SpValue* value);
// The width of a value's descriptor; 0 without one.
int sp_value_width(const SpValue* value);

// Copies at most width characters of text into buf (width + 1 bytes) and
// terminates it; null text gives "".
void sp_copy_cut(char* buf, const char* text, int width);

// 1 when a CTOBJ object whose CT name is ct_name (ignoring case) is obj or
// lies in its attached lists or composite members, depth first.
int sp_tree_has_ctobj(ObjRecord* obj, const char* ct_name);

// The loaded tasks: count and the i-th.
int sp_task_count(void);
TaskDesc* sp_task_at(int i);
