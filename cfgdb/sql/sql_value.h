// sql_value: moving and comparing values between statements and records.
//
// Values come from parameter items (SqlValueItem) and literal tokens.  Value
// types: 0 and 1 16-bit integer, 2 double, 4 32-bit integer (the value points
// at the binary), 3 text, 191 quoted string with its quotes, 192 number as
// scanned, 193 NULL (the value points at a text).  An indicator of -1 makes
// any value NULL.  Columns are C (text), D (CCYYMMDD text), F and N
// (numbers; SQL types 380 and 381 are integer columns) and L (one character,
// true for T, t, Y, y).
//
// Assignment and comparison work on the kit's current record of a table.
// Conditions are evaluated in postfix order with a stack of 100 values.
// Index keys are converted to key bounds (SqlKeyBound) by the key type.
#pragma once

#include <cstddef>

#include "cfgdb/sql/sql_table.h"

struct SqlValueArray;
struct SqlValueItem;
struct DbfValue;

// Depth of the condition stack.
constexpr int SQL_EVAL_STACK = 100;

// Assigns a value to a column of the table's current record.  Returns 0, or
// SQLERR_INVDATE (-1223) for a binary value in a D column.  Like every
// function of this module it sets no current error.
int sv_assign_column(SqlTable* table, const SqlColumn* column, const void* value, int type,
                     int indicator);

// Compares a value with a column's content: 0 equal, 1 the value is greater,
// -1 it is smaller.
int sv_compare_column(SqlTable* table, const SqlColumn* column, const void* value, int type,
                      int indicator);

// The comparison operators: the truth of `column <op> value`.
int sv_op_lt(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);
int sv_op_le(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);
int sv_op_ne(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);
int sv_op_eq(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);
int sv_op_gt(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);
int sv_op_ge(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);
int sv_op_null(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);
int sv_op_not_null(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind);

// The value of a parameter item as the executors pass it on: its text as
// type 3 when it has one, else its data with its type; its indicator (0
// without indicator buffer).
void sv_item_value(const SqlValueItem* item, const void** value, int* type, int* indicator);

// Evaluates the query's condition on its table's current record: 1 met, 0
// not; SQLERR_EVAL (-1101: stack empty, not one value left, a column or
// parameter not bound) or SQLERR_EXPR2BIG (-1102: stack full); 1 without
// condition.
int sv_eval_condition(SqlQuery* query, const SqlValueArray* params);

// A condition's comparisons resolved once for one execution: their columns
// and values looked up, and values compared with numbers converted to those
// numbers.  The parameters must not change while it is in use.  Null without
// condition (or without memory): the condition is then evaluated as is.
struct SqlCondValues;
SqlCondValues* sv_cond_values(SqlQuery* query, const SqlValueArray* params);
void sv_free_cond_values(SqlCondValues* values);

// sv_eval_condition with the comparisons of values (null: as is).
int sv_eval_condition_with(SqlQuery* query, const SqlValueArray* params,
                           const SqlCondValues* values);

// Whether sv_record_meets can evaluate the condition of values: one
// comparison or comparisons joined by AND, each of a number with an N, F or
// C column (resolved to that number).  False for null.
bool sv_cond_reads_numbers(const SqlCondValues* values);
// The truth (1 or 0) of such a condition on a record's stored bytes (as
// dbf_skip_until's test receives them): what sv_eval_condition_with gives
// with that record in the table's buffer.
int sv_record_meets(const SqlTable* table, const SqlCondValues* values, const char* record);

// Converts a key value (the evaluated key expression) by the index's key
// type ('C', 'D', 'F', 'N', 'L', 100, 110) into a bound: kind 0 integer, 1
// number, 2 text; a negative kind when it cannot be converted.
SqlKeyBound sv_key_value(const DbfValue* key, int expr_type, int key_type);

// Compares a key with a bound.  Returns 0 with *result 1 key greater, 0
// equal, -1 smaller; -1 when the key kind is neither number nor text.
int sv_key_compare(int expr_type, const DbfValue* key, const SqlKeyBound* bound, int key_type,
                   int* result);

// Compares a value text (a leading quote skipped) with a fixed-width field
// text: 0 equal (the field may have trailing blanks), 1 value greater, -1
// value smaller.
int sv_text_compare(const char* value, const char* field, int width);

// Copies the field text up to its first blank or the width; terminated
// (target holds width + 1 bytes).
void sv_copy_word(char* target, const char* field, int width);

// Copies the text and pads it with blanks to the width; terminated.
void sv_copy_padded(char* target, const char* text, int width);
