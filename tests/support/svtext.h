// svtext: statements with text parameters over the utilities' statement
// layer, for the engine's tests, the sqlsh tool, the SQL benchmark and the
// fuzz target.
//
// A statement is described (sv_describe_statement), its input items get the
// parameter texts ("\N" is NULL, missing ones are empty) and it is prepared
// with sv_prepare; the layer parses, binds and plans it.  read_rows reads
// the rows a SELECT positioned on, every column of the table.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "utilities/common/svstmt.h"

namespace svtext {

// Sets the parameter texts of an input array.
inline void set_params(SqlValueArray* a, const std::vector<std::string>& params) {
    for (int i = 0; a && i < a->count; ++i) {
        SqlValueItem& it = a->items[i];
        std::free(it.text);
        it.text = nullptr;
        std::free(it.indicator);
        it.indicator = nullptr;
        const std::string v = i < static_cast<int>(params.size()) ? params[i] : "";
        if (v == "\\N") {
            it.indicator = static_cast<int16_t*>(std::malloc(sizeof(int16_t)));
            *it.indicator = -1;
            it.text = static_cast<char*>(std::calloc(1, 1));
        } else {
            it.text = static_cast<char*>(std::malloc(v.size() + 1));
            std::memcpy(it.text, v.c_str(), v.size() + 1);
        }
    }
}

// Prepares a statement with parameter texts.  Null with the current error.
inline SqlCursor* prepare(SqlSession* s, const char* text,
                          const std::vector<std::string>& params = {}) {
    SqlValueArray* in = nullptr;
    SqlValueArray* out = nullptr;
    if (sv_describe_statement(s, text, &in, &out) != 0)
        return nullptr;
    set_params(in, params);
    return sv_prepare(s, text, in, out);
}

// Runs a prepared cursor, with new parameter texts when given.
inline int exec(SqlCursor* c, const std::vector<std::string>* params = nullptr) {
    if (params && c)
        set_params(c->parameters, *params);
    return sv_exec(c);
}

// The rows of a positioned SELECT: each row's fields (blanks cut) joined
// by "|".
inline std::vector<std::string> read_rows(SqlCursor* c, int limit = -1) {
    std::vector<std::string> rows;
    SqlQuery* q = &c->query;
    for (;;) {
        if (limit >= 0 && static_cast<int>(rows.size()) >= limit)
            break;
        int r = sv_row_test(q, c->parameters);
        if (r < 0)
            break;
        if (r == 0) {
            std::string row;
            SqlTable* t = q->table;
            for (int i = 0; i < t->column_count; ++i) {
                std::string f = dbf_field_text(t->data, i + 1);
                while (!f.empty() && f.back() == ' ')
                    f.pop_back();
                size_t b = f.find_first_not_of(' ');
                row += (i ? "|" : "") + (b == std::string::npos ? std::string() : f.substr(b));
            }
            rows.push_back(row);
        }
        if (sv_step(q) != 0)
            break;
    }
    if (q->table)
        dbf_unlock(q->table->data);
    return rows;
}

} // namespace svtext
