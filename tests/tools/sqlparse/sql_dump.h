// sql_dump: a parsed SQL statement as lines of text, for the sqlparse tool
// and the grammar's golden tests.
//
//   type 260
//   table T
//   select A B            select list items ("*" when there is none)
//   values B              items: NAME, "-" when unnamed, NAME:sqltype,width,scale
//                         for column definitions
//   set 0                 UPDATE only
//   tokens 'x'$B          literal tokens / index name (@n: binding n)
//   condition A=1 B=?0 AND   postfix list (?n: parameter bound to item n)
//   order A DESC C
// A failed parse is "error CODE MESSAGE".
#pragma once

#include <string>

#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_parse.h"

inline const char* sql_dump_op(int op) {
    switch (op) {
    case SQL_LT:
        return "<";
    case SQL_LE:
        return "<=";
    case SQL_NE:
        return "<>";
    case SQL_EQ:
        return "=";
    case SQL_GT:
        return ">";
    case SQL_GE:
        return ">=";
    case SQL_IS:
        return " IS NULL";
    case SQL_ISNOT:
        return " IS NOT NULL";
    case SQL_NOT:
        return "NOT";
    case SQL_OR:
        return "OR";
    case SQL_AND:
        return "AND";
    case SQL_LPAREN:
        return "(";
    default:
        return "?op";
    }
}

inline std::string sql_dump_items(const SqlValueArray* a) {
    std::string s;
    for (int i = 0; a && i < a->count; ++i) {
        const SqlValueItem& it = a->items[i];
        s += ' ';
        s += it.name[0] ? it.name : "-";
        if (it.sql_type)
            s += ":" + std::to_string(it.sql_type) + "," + std::to_string(it.width) + "," +
                 std::to_string(it.scale);
    }
    return s;
}

inline std::string sql_dump_tokens(const SqlTokenNode* n) {
    std::string s;
    for (; n; n = n->next) {
        s += ' ';
        s += n->token->text;
        if (n->token->binding >= 0)
            s += "@" + std::to_string(n->token->binding);
    }
    return s;
}

inline std::string sql_dump_condition(const SqlCondNode* n) {
    std::string s;
    for (; n; n = n->next) {
        s += ' ';
        if (!n->column) {
            s += sql_dump_op(n->op);
            continue;
        }
        s += n->column->text;
        s += sql_dump_op(n->op);
        if (n->op == SQL_IS || n->op == SQL_ISNOT)
            continue;
        s += n->value->text;
        if (n->value->code == SQL_PARAM)
            s += std::to_string(n->value->binding);
    }
    return s;
}

inline std::string sql_dump(const SqlStatement* st) {
    if (!st)
        return "error " + std::to_string(sv_error()) + " " + sv_message() + "\n";
    std::string s = "type " + std::to_string(st->type) + "\n";
    s += std::string("table ") + st->table + "\n";
    if (st->type == SQL_ST_SELECT)
        s += "select" + (st->select ? sql_dump_items(st->select) : std::string(" *")) + "\n";
    if (st->values)
        s += "values" + sql_dump_items(st->values) + "\n";
    if (st->type == SQL_ST_UPDATE)
        s += "set " + std::to_string(st->set_count) + "\n";
    if (st->tokens)
        s += "tokens" + sql_dump_tokens(st->tokens) + "\n";
    if (st->condition)
        s += "condition" + sql_dump_condition(st->condition) + "\n";
    if (st->order)
        s += "order" + sql_dump_tokens(st->order) + "\n";
    return s;
}

// Parses a statement as the statement layer does: texts whose first word is
// not an SQL keyword go to the statement layer's own parser.
inline SqlStatement* sql_dump_parse(char* text) {
    char probe[SQL_TOKEN_TEXT + 1];
    size_t n = 0;
    const char* p = text;
    while (*p == ' ')
        ++p;
    while (p[n] && p[n] != ' ' && n < SQL_TOKEN_TEXT) {
        char c = p[n];
        probe[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    probe[n] = '\0';
    sv_clear_errors();
    if (n && sv_classify_word(probe) == SQL_NAME)
        return sv_parse_table_option(text);
    return sv_parse_statement(text);
}
