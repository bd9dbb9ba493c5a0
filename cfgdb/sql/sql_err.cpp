// sql_err: error codes, texts and classes of the SQL engine.
#include "cfgdb/sql/sql_err.h"

#include <cstdio>
#include <cstring>

#include "base/fmt.h"
#include "base/msg.h"

namespace {

// Keeps the current error of the SQL engine and turns codes into texts and classes. sv_return and
// sv_set_error store the code, while sv_report_error and sv_error_text write into one shared
// buffer that the next message overwrites. Two tables, for execution and for parse codes, take
// their texts on first use from the message catalogue or else from the builtin ones. A kit failure
// has to be recorded with sv_set_kit_report before it is reported, and sv_duplicate_text depends
// on the class left by the last report.
struct ErrText {
    int code;
    const char* key;
    const char* builtin; // default text
    const char* text;    // text in use: builtin, or the catalogue's
};

// sv_error_text looks up any code here, sv_error_key only those of magnitude 1500 and above. The
// codes -1100 to -1102 stand in both tables, so the function called decides which row is used.
struct ParseText {
    int code;
    const char* key;
    // True when the text has a %s for the word at fault; otherwise the text is copied without it.
    bool takes_word;
    const char* builtin;
    const char* text;
};

// The first row has a second duty: take_texts looks up its key to decide whether the catalogue
// covers the whole table. SQLERR_KIT has no row because its text is the line given to
// sv_set_kit_report.
ErrText g_exec[] = {
    {100, "SQLWRN_NOTFOUND", "No rows found or end of result table.", nullptr},
    {-1100, "SQLERR_MEMORY", "Memory allocation failure.", nullptr},
    {-1101, "SQLERR_EVAL", "Error in evaluating where clause.", nullptr},
    {-1102, "SQLERR_EXPR2BIG", "Where clause is too large.", nullptr},
    {-1103, "SQLERR_INVARGS", "Invalid arguments passed to function.", nullptr},
    {-1201, "SQLERR_NODBOPEN", "No sv_open call has been issued.", nullptr},
    {-1202, "SQLERR_NODBPERM", "User has no read/write permissions on dBASEIV file.", nullptr},
    {-1203, "SQLERR_NODBFILE", "dBASEIV file is missing.", nullptr},
    {-1204, "SQLERR_NOIDXFILE", "dBASEIV index file is missing.", nullptr},
    {-1205, "SQLERR_NODBDIR", "Database directory does not exist.", nullptr},
    {-1206, "SQLERR_DIRPERM", "Database directory cannot be accessed by user.", nullptr},
    {-1207, "SQLERR_TBLNOTFOUND", "Table does not exist.", nullptr},
    {-1208, "SQLERR_TBLEXISTS", "Table exists.", nullptr},
    {-1209, "SQLERR_IDXEXISTS", "Index exists.", nullptr},
    {-1210, "SQLERR_IDXNOTFOUND", "Index does not exist.", nullptr},
    {-1211, "SQLERR_ORDERCOL", "A column name in an order by clause does not exist in the table.",
     nullptr},
    {-1212, "SQLERR_ORDERIDX", "The order by clause does not match an index.", nullptr},
    {-1213, "SQLERR_ORDERSRT", "Mixing ASC/DESC is not a supported feature.", nullptr},
    {-1214, "SQLERR_ORDER", "Order by clause has incorrect syntax.", nullptr},
    {-1215, "SQLERR_WHERECOL", "A column name in a where clause does not exist in the table.",
     nullptr},
    {-1216, "SQLERR_COLUMN", "A column name in the SQL statement does not exist in the table.",
     nullptr},
    {-1217, "SQLERR_INVFUNCTION",
     "SQL statement type does not match exec function type in db4exec().", nullptr},
    {-1218, "SQLERR_INVSTMTTYPE",
     "An attempt was made to execute an unknown SQL statement type in db4_exec().", nullptr},
    {-1219, "SQLERR_INVDATATYPE", "An unknown data type exists in the table.", nullptr},
    {-1220, "SQLERR_UNIQFILE", "Could not create a unique dBASEIV file name.", nullptr},
    {-1221, "SQLERR_IDXFILES", "No more than nine indexes per table is allowed.", nullptr},
    {-1222, "SQLERR_IDXEXPR",
     "An attempt was made to create an index with an invalid index expression.", nullptr},
    {-1223, "SQLERR_INVDATE", "An invalid DATE expression has been detected.", nullptr},
    {-1224, "SQLERR_SVEXEC", "Must execute SELECT statement before a fetch.", nullptr},
    {-1225, "SQLERR_OPNCURSOR", "Cannot DROP TABLE or DROP/CREATE INDEX while table is in use.",
     nullptr},
    {-1226, "SQLERR_SVPACK", "Table has been PACKED must reexecute SELECT statement.", nullptr},
    {-1227, "SQLERR_CORRDBF", "Table improperly closed.  Verify table before proceeding.", nullptr},
};

// The search is linear, so rows may stand in any order, except that the first key is the one
// take_texts probes.
ParseText g_parse[] = {
    {-1100, "SQLERR_MEMORY", false, "Memory allocation failure.", nullptr},
    {-1101, "SQLERR_EVAL", false, "Error in evaluation where clause.", nullptr},
    {-1102, "SQLERR_EXPR2BIG", false, "Where clause is too large.", nullptr},
    {-1500, "SQLERR_SYNTAX", true, "Invalid SQL syntax at word %s.", nullptr},
    {-1501, "SQLERR_UNSUPP", true, "Unsupported SQL feature %s.", nullptr},
    {-1502, "SQLERR_GARBAGE", true, "Expecting end of line found : %s.", nullptr},
    {-1503, "SQLERR_EXPCLSPAREN", true, "Expecting right parenthesis found : %s.", nullptr},
    {-1504, "SQLERR_EXPON", true, "Expecting reserved word ON found : %s.", nullptr},
    {-1505, "SQLERR_EXPOPNPAREN", true, "Expecting left parenthesis found : %s.", nullptr},
    {-1506, "SQLERR_EXPCOMMA", true, "Expecting comma found : %s.", nullptr},
    {-1507, "SQLERR_NOTABLE", false, "Table name is not specified.", nullptr},
    {-1508, "SQLERR_EXPDATATYPE", true, "Expecting SQL data type found : %s.", nullptr},
    {-1509, "SQLERR_EXPNUMBER", true, "Expecting NUMERIC literal found : %s.", nullptr},
    {-1510, "SQLERR_EXPPARAM", true, "Expecting ? | literal | NULL found : %s.", nullptr},
    {-1511, "SQLERR_EXPAND", true, "Expecting reserved word AND found : %s.", nullptr},
    {-1512, "SQLERR_EXPNULL", true, "Expecting reserved word NULL found : %s.", nullptr},
    {-1513, "SQLERR_EXPWHERE", true, "Expecting reserved word WHERE found : %s.", nullptr},
    {-1514, "SQLERR_EXPFROM", true, "Expecting reserved word FROM found : %s.", nullptr},
    {-1515, "SQLERR_EXPBY", true, "Expecting reserved word BY found : %s.", nullptr},
    {-1516, "SQLERR_EXPSET", true, "Expecting reserved word SET found : %s.", nullptr},
    {-1517, "SQLERR_EXPEQUAL", true, "Expecting equal sign found : %s.", nullptr},
    {-1518, "SQLERR_EXPINDEX", true, "Expecting reserved word INDEX found : %s.", nullptr},
    {-1519, "SQLERR_EXPINTO", true, "Expecting reserved word INTO found : %s.", nullptr},
    {-1520, "SQLERR_EXPTABLE", true, "Expecting reserved word TABLE found : %s.", nullptr},
    {-1521, "SQLERR_EXPVALUES", true, "Expecting reserved word VALUES found : %s.", nullptr},
    {-1522, "SQLERR_EXPRELOP", true, "Expecting relation operator found : %s.", nullptr},
    {-1524, "SQLERR_EXPCOLNAME", true, "Expecting column name found : %s.", nullptr},
    {-1525, "SQLERR_EXPTBLNAME", true, "Expecting table name found : %s.", nullptr},
    {-1526, "SQLERR_EXPIDXNAME", true, "Expecting index name found : %s.", nullptr},
    {-1523, "SQLERR_EXPBOOLOP", true, "Expecting AND or OR found : %s.", nullptr},
    {-1527, "SQLERR_INVNUMBER", true, "Invalid NUMERIC constant : %s.", nullptr},
    {-1528, "SQLERR_EXPORDER", true, "Expecting ORDER found : %s.", nullptr},
    {-1529, "SQLERR_EXPSEARCH", false, "Expecting search condition for WHERE clause.", nullptr},
    {-1530, "SQLERR_RESERVED", true, "Invalid use of reserved word %s.", nullptr},
};

constexpr size_t kKitLineSize = 256;

int g_error = 0;
// The kit code behind SQLERR_KIT. sv_error_class turns it into the class and the current error, so
// it must still be set when the failure is reported.
int g_saved_kit = 0;
int g_kit_code = 0;
char g_kit_line[kKitLineSize];
char g_message[SQL_MESSAGE_SIZE];
// Changed only by reports of a nonzero code; reporting 0 or clearing the errors leaves the older
// class in place.
int g_last_class = 0;
bool g_exec_done = false;
bool g_parse_done = false;
SqlLastTableKeys g_last_keys = nullptr;

// Null, the key pointer itself or a text equal to the key all count as no text.
bool has_text(const char* key) {
    const char* t = msg_lookup(key);
    return t != nullptr && t != key && std::strcmp(t, key) != 0;
}

// Loads the kit's catalogue unless its keys are already known.
void load_kit_catalogue(void) {
    if (!has_text("E4OPEN"))
        msg_load_catalog("cbase45");
}

// Sets the builtin texts first, so that each row has a text even without a catalogue. The array is
// taken by reference to keep its size N, which lets one function serve both tables.
template <typename T, size_t N> void take_texts(T (&table)[N], bool& done) {
    if (done)
        return;
    done = true;
    for (T& row : table)
        row.text = row.builtin;
    load_kit_catalogue();
    // One probe decides for the whole table: the rows use either the catalogue's texts or the
    // builtin ones.
    if (!has_text(table[0].key))
        return;
    for (T& row : table)
        row.text = msg_lookup(row.key);
}

const ErrText* find_exec(int code) {
    take_texts(g_exec, g_exec_done);
    for (const ErrText& row : g_exec)
        if (row.code == code)
            return &row;
    return nullptr;
}

const ParseText* find_parse(int code) {
    take_texts(g_parse, g_parse_done);
    for (const ParseText& row : g_parse)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Lets the positive warning 100 and the negative errors share one range test: 100 and -1227 fall
// below 1500, -1500 does not.
int magnitude(int code) {
    return code < 0 ? -code : code;
}

// A format fit to be filled with one word: no conversion or one "%s".
bool one_word_format(const char* f) {
    return fmt_conversions_are(f, "") || fmt_conversions_are(f, "s");
}

} // namespace

int sv_error(void) {
    return g_error;
}

int sv_set_error(int code) {
    g_error = code;
    return code;
}

// Success leaves an earlier current error untouched. A warning such as 100 also becomes -1, with
// 100 as the current error.
int sv_return(int code) {
    if (code == 0)
        return 0;
    g_error = code;
    return -1;
}

// The kit line and the last class are not cleared; the line is replaced by the next
// sv_set_kit_report.
void sv_clear_errors(void) {
    g_message[0] = '\0';
    g_saved_kit = 0;
    g_error = 0;
}

int sv_saved_kit_error(void) {
    return g_saved_kit;
}

// A null line empties the stored text, so a later report of SQLERR_KIT gives an empty message.
void sv_set_kit_report(int kit_code, const char* line) {
    g_saved_kit = kit_code;
    g_kit_code = kit_code;
    fmt_snprintf(g_kit_line, sizeof g_kit_line, "%s", line ? line : "");
}

const char* sv_message(void) {
    return g_message;
}

int sv_last_error_class(void) {
    return g_last_class;
}

const char* sv_error_key(int code) {
    if (magnitude(code) < 1500) {
        const ErrText* row = find_exec(code);
        return row ? row->key : nullptr;
    }
    const ParseText* row = find_parse(code);
    return row ? row->key : nullptr;
}

// Codes of magnitude 1500 and above, and codes without a row, leave the buffer as it is. A parse
// error thus keeps the text that sv_error_text has put there with its word.
const char* sv_report_error(const SqlHookInfo* session, int code) {
    find_exec(0); // takes the catalogue texts on first use
    if (code == 0) {
        g_message[0] = '\0';
        return g_message;
    }
    if (code == SQLERR_KIT) {
        fmt_snprintf(g_message, sizeof g_message, "%s", g_kit_line);
    } else if (magnitude(code) < 1500) {
        if (const ErrText* row = find_exec(code))
            fmt_snprintf(g_message, sizeof g_message, "%s", row->text);
    }
    // For SQLERR_KIT this call also replaces the current error with the saved kit code, so
    // sv_error no longer gives SQLERR_KIT after the report.
    g_last_class = sv_error_class(code);
    // Not found has class 8 and stays below the range, so it does not reach the hook.
    if (session && g_last_class >= 16 && g_last_class <= 28)
        sv_error_hook(session->state, session->statement, session->logon, g_message);
    return g_message;
}

// A null word reads as the end of the input: -1506 gives "Expecting comma found : end of line."
// with the builtin text. An unknown code returns the buffer unchanged.
const char* sv_error_text(int code, const char* word) {
    const ParseText* row = find_parse(code);
    if (!row)
        return g_message;
    if (!word)
        word = "end of line";
    if (!row->takes_word) {
        fmt_snprintf(g_message, sizeof g_message, "%s", row->text);
        return g_message;
    }
    // The text is used as a format with one argument. A catalogue text with other conversions
    // would read arguments that are not passed, so the builtin text takes its place.
    const char* format = one_word_format(row->text) ? row->text : row->builtin;
    fmt_snprintf(g_message, sizeof g_message, format, word);
    return g_message;
}

// Not a pure lookup, because the SQLERR_KIT case changes the current error. A duplicate key gets
// class 19 whether its kit code comes in directly or stands behind SQLERR_KIT; codes without a
// case get 17.
int sv_error_class(int code) {
    switch (code) {
    case 0:
        return 0;
    case SQLWRN_NOTFOUND:
        return 8;
    case SQLERR_UNSUPP:
        return 16;
    case SQL_KIT_DUPLICATE:
        return 19;
    case SQLERR_TBLEXISTS:
        return 20;
    case SQLERR_TBLNOTFOUND:
        return 22;
    case SQLERR_KIT:
        g_error = g_saved_kit;
        return g_saved_kit == SQL_KIT_DUPLICATE ? 19 : 17;
    default:
        return 17;
    }
}

void sv_error_hook(int, const char*, const char*, const char*) {}

// The next lookup in each table sets the builtin texts again and repeats the probe, so texts
// loaded in the meantime are picked up.
void sv_reset_error_texts(void) {
    g_exec_done = false;
    g_parse_done = false;
}

void sv_set_last_table_keys(SqlLastTableKeys keys) {
    g_last_keys = keys;
}

// Works only after a report of class 19, since the registered function describes the keys of the
// last table. It is asked for at most 64 indexes, and a negative count means that there is nothing
// to tell.
char* sv_duplicate_text(char* target, size_t size) {
    if (!target || size == 0 || !g_last_keys || g_last_class != 19)
        return nullptr;
    constexpr int kMaxIndexes = 64;
    SqlDupIndex indexes[kMaxIndexes];
    int count = g_last_keys(indexes, kMaxIndexes);
    if (count < 0)
        return nullptr;
    return sv_duplicate_text_of(target, size, indexes, count);
}

// Lists the columns of each unique index. Columns NAME and CITY with values Smith and Rome give
// "Duplicated Data: NAME='Smith' CITY='Rome' ", and each further unique index is introduced by OR
// on a new line. Null is returned when nothing was written, for example when no index is unique.
char* sv_duplicate_text_of(char* target, size_t size, const SqlDupIndex* indexes, int count) {
    if (!target || size == 0)
        return nullptr;
    target[0] = '\0';
    size_t used = 0;
    auto put = [&](const char* text, size_t max) {
        size_t n = std::strlen(text);
        if (n > max)
            n = max;
        // used stays at size - 1 or less, so the subtraction cannot go below zero and the
        // terminating zero fits. With size 10 the opening text is cut to "Duplicate", and later
        // calls add nothing.
        if (used + n >= size)
            n = size - 1 - used;
        std::memcpy(target + used, text, n);
        used += n;
        target[used] = '\0';
    };
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const SqlDupIndex& ix = indexes[i];
        // Other indexes accept equal keys and cannot be the cause of a duplicate.
        if (!ix.unique)
            continue;
        put(written++ == 0 ? "Duplicated Data: " : "\n\tOR : ", SIZE_MAX);
        for (int c = 0; c < ix.column_count; ++c) {
            put(ix.names[c] ? ix.names[c] : "", SIZE_MAX);
            put("='", SIZE_MAX);
            // A value is limited to 256 characters, so that one long field does not use up the
            // buffer; the names and fixed parts are bounded only by the buffer itself.
            put(ix.values[c] ? ix.values[c] : "", 256);
            put("' ", SIZE_MAX);
        }
    }
    return used ? target : nullptr;
}
