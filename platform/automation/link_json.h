// link_json: the JSON text of the link's frames, read and written in one
// pass each (the frame decoder and encoders of link_frame use it).
//
// Reading follows the rules the link has always applied to a body: the
// body is one JSON object or array (a bare string, number, literal or
// nothing is an error), nested at most 1,024 levels deep, followed by
// nothing but white space; a member given twice keeps its last value;
// an integer that fits 64 bits stays exact, other numbers are doubles.
// Strict JSON is read by a reader of our own in one pass, without a tree
// of its own (a string without escapes goes from the body to its QString
// in one conversion); a body it refuses goes to Qt's reader, which decides (it takes a few forms
// strict JSON does not, such as a raw control character in a string) and
// gives the cause of a refusal.
// Writing gives the compact form: members in the object's key order, no
// white space, strings as UTF-8 with '"', '\\' and the control characters
// escaped (\b \f \n \r \t, others \u00XX; a lone surrogate as its
// \uXXXX), integers (as parsed or given) exactly, other finite numbers
// in their shortest round-trip form, non-finite numbers as null: the bytes
// Qt's compact writer gives.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

// Parses the n bytes at p (valid UTF-8).  true with the root in *out (an
// object or an array); false with the cause in *error (Qt's words:
// "unterminated object" and the like).
bool link_json_parse(const char* p, size_t n, QJsonValue* out, QString* error);

// A body that is one JSON object, read by the strict reader into its
// members in the order written (no QJsonObject is built: a message's few
// members are looked up in the list).  false when the body is no object or
// the strict reader refuses it: link_json_parse then decides.
bool link_json_parse_members(const char* p, size_t n,
                             std::vector<std::pair<QString, QJsonValue>>* out);

// The compact JSON text of message.
QByteArray link_json_write(const QJsonObject& message);

// One member of an object written without building a QJsonObject: its key
// (plain ASCII, nothing to escape) and its value.
struct LinkJsonMember {
    const char* key;         // the key
    const QJsonValue& value; // the value
};

// The compact JSON text of the object of the n members m, given in the
// order of their keys: the bytes link_json_write gives for that object (a
// member whose value is undefined is left out, as the object drops it).
QByteArray link_json_write_members(const LinkJsonMember* m, size_t n);
