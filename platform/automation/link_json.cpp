// link_json: JSON text of the link's frames (see link_json.h).
#include "platform/automation/link_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QVariant>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kMaxDepth = 1024; // deepest nesting a body may have

// Builds the values the reader reports, the open containers on a stack.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    QJsonValue root;

    bool Null() { return add(QJsonValue(QJsonValue::Null)); }
    bool Bool(bool b) { return add(QJsonValue(b)); }
    bool Int(int i) { return add(QJsonValue(static_cast<qint64>(i))); }
    bool Uint(unsigned u) { return add(QJsonValue(static_cast<qint64>(u))); }
    bool Int64(int64_t i) { return add(QJsonValue(static_cast<qint64>(i))); }
    bool Uint64(uint64_t u) {
        return add(u <= static_cast<uint64_t>(INT64_MAX) ? QJsonValue(static_cast<qint64>(u))
                                                         : QJsonValue(static_cast<double>(u)));
    }
    bool Double(double d) { return add(QJsonValue(d)); }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return add(QJsonValue(QString::fromUtf8(s, static_cast<qsizetype>(n))));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        open_.back().key = QString::fromUtf8(s, static_cast<qsizetype>(n));
        return true;
    }
    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    struct Open {
        bool object;      // an object (else an array)
        QJsonObject o;    // its members so far
        QJsonArray a;     // its elements so far
        QString key;      // the key of the member whose value comes next
    };
    std::vector<Open> open_;

    bool add(QJsonValue v) {
        if (open_.empty()) {
            root = std::move(v);
        } else if (open_.back().object) {
            open_.back().o.insert(open_.back().key, v);
        } else {
            open_.back().a.append(v);
        }
        return true;
    }
    bool open(bool object) {
        if (static_cast<int>(open_.size()) >= kMaxDepth)
            return false;
        open_.push_back(Open{object, {}, {}, {}});
        return true;
    }
    bool close() {
        Open done = std::move(open_.back());
        open_.pop_back();
        return done.object ? add(QJsonValue(done.o)) : add(QJsonValue(done.a));
    }
};

void put_string(QByteArray* out, const QString& s) {
    static const char hex[] = "0123456789abcdef";
    out->append('"');
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* end = p + s.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"': out->append("\\\"", 2); break;
            case '\\': out->append("\\\\", 2); break;
            case '\b': out->append("\\b", 2); break;
            case '\f': out->append("\\f", 2); break;
            case '\n': out->append("\\n", 2); break;
            case '\r': out->append("\\r", 2); break;
            case '\t': out->append("\\t", 2); break;
            default:
                if (c < 0x20) {
                    char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    out->append(u, 6);
                } else {
                    out->append(static_cast<char>(c));
                }
            }
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000) {
            // A lone surrogate is written as its escape.
            char u[6] = {'\\', 'u', hex[c >> 12], hex[(c >> 8) & 15], hex[(c >> 4) & 15],
                         hex[c & 15]};
            out->append(u, 6);
            continue;
        }
        char u[4];
        int n;
        if (c < 0x800) {
            u[0] = static_cast<char>(0xC0 | (c >> 6));
            u[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            u[0] = static_cast<char>(0xE0 | (c >> 12));
            u[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            u[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            u[0] = static_cast<char>(0xF0 | (c >> 18));
            u[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            u[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            u[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        out->append(u, n);
    }
    out->append('"');
}

// An integer (as parsed or given) is written exactly; a double in its
// shortest round-trip form, null when not finite.
void put_number(QByteArray* out, const QJsonValue& v) {
    QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) {
        out->append(QByteArray::number(var.toLongLong()));
        return;
    }
    double d = v.toDouble();
    if (std::isfinite(d))
        out->append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
    else
        out->append("null", 4);
}

void put_value(QByteArray* out, const QJsonValue& v);

void put_object(QByteArray* out, const QJsonObject& o) {
    out->append('{');
    bool first = true;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (!first)
            out->append(',');
        first = false;
        put_string(out, it.key());
        out->append(':');
        put_value(out, it.value());
    }
    out->append('}');
}

void put_value(QByteArray* out, const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        out->append(v.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        put_number(out, v);
        break;
    case QJsonValue::String:
        put_string(out, v.toString());
        break;
    case QJsonValue::Array: {
        out->append('[');
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); i++) {
            if (i)
                out->append(',');
            put_value(out, a.at(i));
        }
        out->append(']');
        break;
    }
    case QJsonValue::Object:
        put_object(out, v.toObject());
        break;
    default:
        out->append("null", 4);
        break;
    }
}

// The reader of bodies the fast reader refuses: it decides what a body
// that is not strict JSON gives, and says why one is refused.
bool lenient_parse(const char* p, size_t n, QJsonValue* out, QString* error) {
    QJsonParseError e;
    QJsonDocument d =
        QJsonDocument::fromJson(QByteArray::fromRawData(p, static_cast<qsizetype>(n)), &e);
    if (e.error != QJsonParseError::NoError) {
        *error = e.errorString();
        return false;
    }
    *out = d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
    return true;
}

} // namespace

bool link_json_parse(const char* p, size_t n, QJsonValue* out, QString* error) {
    size_t first = 0;
    while (first < n && (p[first] == ' ' || p[first] == '\t' || p[first] == '\n' ||
                         p[first] == '\r'))
        first++;
    if (first == n || (p[first] != '{' && p[first] != '['))
        return lenient_parse(p, n, out, error);
    rapidjson::MemoryStream ms(p, n);
    rapidjson::Reader reader;
    Builder b;
    rapidjson::ParseResult r =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag |
                     rapidjson::kParseValidateEncodingFlag>(ms, b);
    // A NUL inside the body ends the fast reader's input early.
    if (r.IsError() || ms.Tell() != n)
        return lenient_parse(p, n, out, error);
    *out = std::move(b.root);
    return true;
}

QByteArray link_json_write(const QJsonObject& message) {
    QByteArray out;
    put_object(&out, message);
    return out;
}
