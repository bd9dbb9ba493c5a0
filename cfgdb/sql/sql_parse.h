// sql_parse: the SQL dialect's grammar and the records of a parsed statement.
//
// The dialect: SELECT, UPDATE, INSERT, DELETE, CREATE TABLE, CREATE [UNIQUE]
// INDEX, DROP TABLE and DROP INDEX over single tables, plus the statement
// layer's LOG INTO, PURGE and PACK TABLE; "?" parameters; comparisons
// combined by AND, OR, NOT and parentheses; ordering by columns.  A parsed
// statement is an SqlStatement: its value arrays (select list, parameter
// items, column definitions), its literal tokens, its search condition in
// postfix order and its ORDER BY list.  Values reach statements through "?"
// parameters; a quoted literal may hold its own quote character doubled.
// Table and index names, which become file names, may hold only A-Z, 0-9
// and "_" (names are upper-cased by the scanner).
//
// On failure every parser returns null with the current error set
// (sql_err.h) and the message buffer formatted: parse errors (-1500 to
// -1599) with the last word read ("end of line" at the end of the text),
// other codes without a word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cfgdb/sql/sql_scan.h"

// Statement types.
enum SqlStatementType {
    SQL_ST_SELECT = 260,
    SQL_ST_UPDATE = 261,
    SQL_ST_INSERT = 262,
    SQL_ST_DELETE = 263,
    SQL_ST_DROP_TABLE = 264,
    SQL_ST_DROP_INDEX = 265,
    SQL_ST_CREATE_TABLE = 266,
    SQL_ST_CREATE_INDEX = 267,
    SQL_ST_CREATE_UNIQUE_INDEX = 268,
    SQL_ST_LOG_INTO = 269,   // statement layer: executed like INSERT
    SQL_ST_NONE = 270,       // refused at execution
    SQL_ST_PACK_TABLE = 271, // statement layer
    SQL_ST_PURGE = 272,      // statement layer: DELETE grammar
};

// Value kinds of an item (the `type` member) and of the statement layer's
// bindings.
enum SqlValueKind {
    SQL_V_SHORT0 = 0, // 16-bit integer (a logical column)
    SQL_V_SHORT = 1,  // 16-bit integer
    SQL_V_DOUBLE = 2, // 8-byte floating point
    SQL_V_TEXT = 3,   // text
    SQL_V_LONG = 4,   // 32-bit integer
};

// One item of a value array: a column of a select list, a parameter, a
// column definition or an index column.
//
// The grammar fills name (all items) and, for column definitions, sql_type
// (the type word's code, 380 to 385), width and scale.  The statement layer
// binds items to table columns and fills the rest; its terms map onto these
// members: "value kind" is `type`, "value type" (50 text, 51 numeric, 52
// date/time) is `sql_type`, "decimals" is `scale`, "column number" is
// `column`; the text buffer's stride is `width`, the data buffer's `length`.
struct SqlValueItem {
    int16_t type;       // value kind (SqlValueKind)
    int16_t length;     // bytes of one value in `data`
    int16_t sql_type;   // column definition: SQL type code; bound item: value type 50/51/52
    int16_t width;      // column definition: declared width; else bytes of one value in `text`
    int16_t bind[2];    // statement layer's own binding words
    int16_t scale;      // column definition: declared decimals; bound item: column decimals
    int16_t column;     // number of the table column the item is bound to
    void* data;         // value data, one value per row, or null
    char* text;         // the value as text (dates), used instead of data when present
    int16_t* indicator; // one per row; -1 means NULL; or null
    char name[12];      // column name without table prefix, at most 11 characters
};

// A value array: a count, the rows its items' buffers hold, the items.
struct SqlValueArray {
    int16_t count;       // number of items
    int32_t rows;        // rows the items' buffers hold (0: none bound)
    SqlValueItem* items; // `count` items (in the same allocation)
};

// A node of a token list (literal tokens, index name, ORDER BY list).
struct SqlTokenNode {
    SqlToken* token;    // own token
    SqlTokenNode* next; // next node, or null
};

// A node of a search condition in postfix order.  `op` is an operator
// (42 NOT, 43 OR, 44 AND; an unmatched 32 "(" may remain and means nothing)
// without tokens, or a comparison (170 "<", 171 "<=", 172 "<>", 173 "=",
// 174 ">", 175 ">=", 176 IS NULL, 177 IS NOT NULL) with its column name
// token and its value token (a parameter marker, a quoted string, a number
// or NULL).  Both tokens are own copies owned by the node.
struct SqlCondNode {
    int16_t op;        // operator or comparison code
    SqlToken* column;  // comparison: the column's name token; else null
    SqlToken* value;   // comparison: the value token; else null
    SqlCondNode* next; // next node in postfix order, or null
};

// One parsed statement (allocated zero-filled; freed by sv_free_statement).
struct SqlStatement {
    int32_t type;           // statement type (SqlStatementType)
    SqlValueArray* select;  // SELECT: one item per column; null for "*"
    SqlValueArray* values;  // parameters, column definitions or index columns
    int32_t set_count;      // UPDATE: parameter items of the SET list (they come first)
    SqlTokenNode* tokens;   // INSERT, UPDATE: literals "lit$COLUMN"; INDEX: the index name
    SqlCondNode* condition; // search condition in postfix order, or null
    SqlTokenNode* order;    // ORDER BY: names, each optionally followed by ASC/DESC
    char table[33];         // table named by the statement, at most 32 characters
};

// ---- Parsing ---------------------------------------------------------------

// Parses a statement text (which the scanner modifies, see sql_scan.h).
// Returns the statement with its type, or null: with the current error set
// and the message formatted, or without an error when the text holds no
// word.  Errors: every -15xx code of the grammar below, -1100 for memory.
SqlStatement* sv_parse_statement(char* text);

// Parses a statement of the statement layer, whose first word is not an SQL
// keyword: LOG INTO <insert> (type 269; -1519 without INTO), PURGE FROM
// <delete> (272; -1514 without FROM), PACK TABLE name (271; -1520 without
// TABLE); any other first word gives -1500.  Null on failure as above.
SqlStatement* sv_parse_table_option(char* text);

// The statement parsers proper, each given the text after the statement's
// leading words (after "SELECT", "UPDATE", "INSERT INTO", "DELETE FROM",
// "CREATE TABLE", "CREATE [UNIQUE] INDEX", "DROP TABLE", "DROP INDEX").
// Each returns the record (type set by the caller, except that the parser
// sets its own statement's type) or null with the error set and formatted.
SqlStatement* sv_parse_select(char* text);
SqlStatement* sv_parse_update(char* text);
SqlStatement* sv_parse_insert(char* text);
SqlStatement* sv_parse_delete(char* text);
SqlStatement* sv_parse_create_table(char* text);
SqlStatement* sv_parse_create_index(char* text);
SqlStatement* sv_parse_drop_table(char* text);
SqlStatement* sv_parse_drop_index(char* text);

// Parses a search condition at *cursor into postfix order.
//   out:  receives the list, or null on failure
//   type: the statement type; in a SELECT an unexpected word ends the
//         condition (left at the cursor), elsewhere it is -1502
// Returns the number of parameter markers in the condition, or -1 with the
// error set: -1500, -1501, -1502, -1503, -1511, -1512, -1522, -1523,
// -1524, -1529 and the errors of sv_parse_value.
int sv_parse_condition(char** cursor, SqlCondNode** out, int type);

// Parses an ORDER BY list at *cursor.  Returns the list, or null with the
// error set (-1524 and the errors of sv_expect_name; -1506 when a name or
// direction word is followed by anything but ",", a direction or the end).
SqlTokenNode* sv_parse_order(char** cursor);

// Names the condition's parameter items: for each item from `first` to the
// end of `values`, takes the next comparison (in list order) whose value is a
// parameter marker, copies its column name (after its first ".", at most 11
// characters) into the item and stores the item's number in the marker's
// binding.
void sv_name_where_params(SqlValueArray* values, SqlCondNode* condition, int first);

// Frees a statement: both value arrays (not the items' buffers, which belong
// to whoever bound them), the token, condition and order lists, the record.
// Null is ignored.
void sv_free_statement(SqlStatement* statement);

// Frees a condition list and its tokens.
void sv_free_condition(SqlCondNode* list);

// Frees a token list and its tokens.
void sv_free_token_list(SqlTokenNode* list);

// ---- Value arrays ----------------------------------------------------------

// A new array of `count` zeroed items (0 to 32767); null when memory runs out.
SqlValueArray* sv_new_value_array(int count);

// Frees the array record (not the items' buffers).  Null is ignored.
void sv_free_value_array(SqlValueArray* array);

// Frees every item's data, text and indicator buffer (except buffers of the
// buffer pool) and clears them.  Returns the item count (0 for null).
int sv_clear_value_array(SqlValueArray* array);

// Gives every item without buffers a data buffer of rows times (the larger of
// length and width, + 1) bytes and an indicator buffer of `rows` values, and
// records the rows.  Returns 0, or 4 when memory runs out (the array is then
// cleared).
int sv_bind_rows(SqlValueArray* array, int rows);

// The same with every buffer taken from the buffer pool, which is emptied
// first.  Returns 0 or 4.
int sv_bind_rows_pooled(SqlValueArray* array, int rows);

// Copies one row of every item's data, indicator and text buffer onto
// another row (rows outside 0 .. rows-1 are ignored).
void sv_copy_row(SqlValueArray* array, int target_row, int source_row);

// A new array with the same items and rows but without buffers; null for
// null or when memory runs out.
SqlValueArray* sv_copy_value_array(const SqlValueArray* array);

// ---- Buffer pool -----------------------------------------------------------

// Size of one pool block.
constexpr size_t SQL_POOL_BLOCK = 1310720;
// Smallest request the pool refuses.
constexpr size_t SQL_POOL_REFUSED = 10238977;

// A buffer of at least `size` bytes (rounded up to a multiple of 8) from the
// first block with room; a request larger than a block gets a block of its
// own.  Null for requests of SQL_POOL_REFUSED bytes or more, or when memory
// runs out.
void* sv_pool_alloc(size_t size);

// Marks every block empty (their buffers may be handed out again).
void sv_pool_reset(void);

// Non-zero when `address` lies in a block of the pool.
int sv_pool_owns(const void* address);

// Frees every block.
void sv_pool_free(void);
