// link_json: JSON text of the link's frames (see link_json.h).
#include "platform/automation/link_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QVariant>


#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Each level of nesting is a further recursion, so this bounds the stack a body can use. The root
// counts as level 1; a container at level 1025 makes the reader give up.
constexpr int kMaxDepth = 1024; // deepest nesting a body may have

// The strict reader: one pass over the body, no tree of its own.  Any
// doubt (a form strict JSON does not have, a lone surrogate escape, a
// number out of range, nesting too deep) makes it give up; Qt's reader
// then decides.
class StrictReader {
public:
    // The bytes are borrowed, not copied. p_ only moves forward and is not put back after a
    // failure, so each attempt needs a new reader.
    StrictReader(const char* p, size_t n) : p_(p), end_(p + n) {}

    // A false result may leave *out partly written, so the value counts only when this returns
    // true.
    bool root(QJsonValue* out) {
        skip_space();
        // A bare string, number or literal at the top level is left to Qt's reader.
        if (p_ == end_ || (*p_ != '{' && *p_ != '['))
            return false;
        if (!value(out, 0))
            return false;
        skip_space();
        // Anything but white space after the root value makes the body not strict.
        return p_ == end_;
    }

    // A root object's members, in the order written.
    bool root_members(std::vector<std::pair<QString, QJsonValue>>* out) {
        // After a failure the list may hold the members read so far and must not be used.
        out->clear();
        skip_space();
        if (p_ == end_ || *p_ != '{')
            return false;
        p_++;
        skip_space();
        // The empty object is handled apart because the loop below insists on a member each time
        // round.
        if (p_ < end_ && *p_ == '}') {
            p_++;
        } else {
            for (;;) {
                QString key;
                QJsonValue v;
                skip_space();
                if (p_ == end_ || *p_ != '"' || !string(&key))
                    return false;
                skip_space();
                if (p_ == end_ || *p_++ != ':')
                    return false;
                skip_space();
                // The root object is level 1, and value() adds one for a container inside it, the
                // same count as when root() reads the body.
                if (!value(&v, 1))
                    return false;
                // Repeated keys are all kept; the reader of the list has to pick the last one.
                out->emplace_back(std::move(key), std::move(v));
                skip_space();
                if (p_ == end_)
                    return false;
                if (*p_ == '}') {
                    p_++;
                    break;
                }
                // After a comma the loop demands another key, so {"a":1,} is refused.
                if (*p_++ != ',')
                    return false;
            }
        }
        skip_space();
        return p_ == end_;
    }

private:
    const char* p_;
    const char* end_;
    // Kept as a member so its memory is reused from one string to the next. string() finishes with
    // it before returning, so nested values do not disturb each other.
    std::string scratch_; // a string's bytes when it has escapes

    // These four are the white space JSON allows. It may stop at end_, so callers must test for
    // the end before they read a byte.
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            p_++;
    }

    // What follows the word is not looked at: in [truex] the word matches, and the array then
    // fails on finding x instead of a comma or bracket.
    bool literal(const char* word, size_t n) {
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    // depth is the level of the container around this value, 0 at the root. An object or array
    // passes its own level on to its elements.
    bool value(QJsonValue* out, int depth) {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            QString s;
            if (!string(&s))
                return false;
            *out = QJsonValue(s);
            return true;
        }
        // The value is stored before the word is checked, here and in the next two cases, so *out
        // means nothing when the result is false.
        case 't':
            *out = QJsonValue(true);
            return literal("true", 4);
        case 'f':
            *out = QJsonValue(false);
            return literal("false", 5);
        case 'n':
            *out = QJsonValue(QJsonValue::Null);
            return literal("null", 4);
        default:
            return number(out);
        }
    }

    bool array(QJsonValue* out, int depth) {
        if (depth > kMaxDepth)
            return false;
        p_++; // '['
        QJsonArray a;
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            p_++;
            *out = QJsonValue(a);
            return true;
        }
        for (;;) {
            QJsonValue v;
            skip_space();
            // This also refuses a trailing comma: in [1,] the bracket reaches number(), which
            // finds no digit.
            if (!value(&v, depth))
                return false;
            a.append(v);
            skip_space();
            if (p_ == end_)
                return false;
            if (*p_ == ']') {
                p_++;
                *out = QJsonValue(a);
                return true;
            }
            if (*p_++ != ',')
                return false;
        }
    }

    bool object(QJsonValue* out, int depth) {
        if (depth > kMaxDepth)
            return false;
        p_++; // '{'
        QJsonObject o;
        skip_space();
        if (p_ < end_ && *p_ == '}') {
            p_++;
            *out = QJsonValue(o);
            return true;
        }
        for (;;) {
            QString key;
            QJsonValue v;
            skip_space();
            // Keys must be quoted strings. string() expects p_ at the opening quote and does not
            // check it, so it is tested here.
            if (p_ == end_ || *p_ != '"' || !string(&key))
                return false;
            skip_space();
            if (p_ == end_ || *p_++ != ':')
                return false;
            skip_space();
            if (!value(&v, depth))
                return false;
            o.insert(key, v); // a member given again replaces the earlier
            skip_space();
            if (p_ == end_)
                return false;
            if (*p_ == '}') {
                p_++;
                *out = QJsonValue(o);
                return true;
            }
            if (*p_++ != ',')
                return false;
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hex digits at p_ (after "\u"); -1 when they are not.
    int32_t hex4() {
        // p_ moves only when all four digits are good. The valid results are 0 to 0xFFFF, so -1
        // cannot be mistaken for one.
        if (end_ - p_ < 4)
            return -1;
        int32_t v = 0;
        for (int i = 0; i < 4; i++) {
            int d = hex_digit(p_[i]);
            if (d < 0)
                return -1;
            // For 00e9 the value goes 0, 0, 14 and then 14 * 16 + 9 = 233, which is 0xE9.
            v = v * 16 + d;
        }
        p_ += 4;
        return v;
    }

    // c is never a surrogate, as string() has joined or refused those. U+00E9 becomes C3 A9: 0xC0
    // | 3, then 0x80 | 0x29.
    void put_utf8(char32_t c) {
        if (c < 0x80) {
            scratch_ += static_cast<char>(c);
        } else if (c < 0x800) {
            scratch_ += static_cast<char>(0xC0 | (c >> 6));
            scratch_ += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            scratch_ += static_cast<char>(0xE0 | (c >> 12));
            scratch_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            scratch_ += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            scratch_ += static_cast<char>(0xF0 | (c >> 18));
            scratch_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            scratch_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            scratch_ += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // The string at p_ (at its '"'): without escapes its bytes go to the
    // QString directly, else through scratch_.
    bool string(QString* out) {
        p_++; // '"'
        // run marks the first byte not yet copied. Plain stretches are thus taken in one piece,
        // not byte by byte.
        const char* run = p_;
        bool escaped = false;
        scratch_.clear();
        for (;;) {
            // The cast matters: where char is signed, bytes from 0x80 up would be negative and
            // would be taken for control characters.
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' &&
                   static_cast<unsigned char>(*p_) >= 0x20)
                p_++;
            // Either the closing quote is missing or a raw control character stands in the string,
            // which strict JSON forbids.
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20)
                return false;
            if (*p_ == '"') {
                if (!escaped) {
                    *out = QString::fromUtf8(run, static_cast<qsizetype>(p_ - run));
                } else {
                    // Adds the plain bytes that follow the last escape.
                    scratch_.append(run, static_cast<size_t>(p_ - run));
                    *out = QString::fromUtf8(scratch_.data(),
                                             static_cast<qsizetype>(scratch_.size()));
                }
                p_++;
                return true;
            }
            // A backslash.
            escaped = true;
            // The plain bytes before the backslash go in first, so the text keeps its order.
            scratch_.append(run, static_cast<size_t>(p_ - run));
            if (end_ - p_ < 2)
                return false;
            char e = p_[1];
            p_ += 2;
            switch (e) {
            case '"': scratch_ += '"'; break;
            case '\\': scratch_ += '\\'; break;
            case '/': scratch_ += '/'; break;
            case 'b': scratch_ += '\b'; break;
            case 'f': scratch_ += '\f'; break;
            case 'n': scratch_ += '\n'; break;
            case 'r': scratch_ += '\r'; break;
            case 't': scratch_ += '\t'; break;
            case 'u': {
                int32_t c = hex4();
                // Refuses bad digits and also a low surrogate that no high one precedes.
                if (c < 0 || (c >= 0xDC00 && c < 0xE000))
                    return false;
                if (c >= 0xD800 && c < 0xDC00) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return false;
                    p_ += 2;
                    int32_t low = hex4();
                    // A failed hex4() gives -1, which is below 0xDC00, so this one test covers bad
                    // digits as well.
                    if (low < 0xDC00 || low >= 0xE000)
                        return false;
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                }
                put_utf8(static_cast<char32_t>(c));
                break;
            }
            default:
                return false;
            }
            // The next plain stretch begins after the escape.
            run = p_;
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // A number of the JSON grammar: an integer that fits 64 bits exactly,
    // any other a double.
    bool number(QJsonValue* out) {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-')
            p_++;
        if (p_ == end_ || !digit(*p_))
            return false;
        // A leading zero must stand alone. In 012 the number ends after the 0, and the caller then
        // fails on the 1.
        if (*p_ == '0')
            p_++;
        else
            while (p_ < end_ && digit(*p_))
                p_++;
        // The written form decides, not the value: 1.0 and 1e3 are read as doubles.
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            p_++;
            if (p_ == end_ || !digit(*p_))
                return false;
            while (p_ < end_ && digit(*p_))
                p_++;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            p_++;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                p_++;
            if (p_ == end_ || !digit(*p_))
                return false;
            while (p_ < end_ && digit(*p_))
                p_++;
        }
        if (integer) {
            // An integer beyond 64 bits falls through to the double below: 9223372036854775807 is
            // kept exactly, one more is rounded to a double.
            qint64 n = 0;
            auto r = std::from_chars(start, p_, n);
            if (r.ec == std::errc() && r.ptr == p_) {
                *out = QJsonValue(n);
                return true;
            }
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        // A number such as 1e400 does not fit a double, so the decision passes to Qt's reader.
        if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d))
            return false;
        *out = QJsonValue(d);
        return true;
    }
};

// The bytes put_string writes for the n UTF-16 units at p, quotes aside.
qsizetype string_bytes(const char16_t* p, const char16_t* end) {
    // Must take the same branches as put_string(), which writes without bounds checks into the
    // room counted here; a change to one needs the same change in the other. A letter counts 1, a
    // line feed 2, the control character 0x01 counts 6, a surrogate pair 4.
    qsizetype n = 0;
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80)
            n += c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' ||
                         c == '\t'
                     ? 2
                     : c < 0x20 ? 6 : 1;
        else if (c < 0x800)
            n += 2;
        else if (c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000)
            n += 4, p++;
        else if (c >= 0xD800 && c < 0xE000)
            n += 6;
        else
            n += 3;
    }
    return n;
}

void put_string(QByteArray* out, const QString& s) {
    static const char hex[] = "0123456789abcdef";
    // Written in place, into room measured first.
    const char16_t* from = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype at = out->size();
    // Two more bytes for the quotes. The text is added after what out already holds.
    out->resize(at + 2 + string_bytes(from, from + s.size()));
    // The pointer is taken after the resize, which may move the data.
    char* w = out->data() + at;
    *w++ = '"';
    const char16_t* p = from;
    const char16_t* end = p + s.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"': *w++ = '\\'; *w++ = '"'; break;
            case '\\': *w++ = '\\'; *w++ = '\\'; break;
            case '\b': *w++ = '\\'; *w++ = 'b'; break;
            case '\f': *w++ = '\\'; *w++ = 'f'; break;
            case '\n': *w++ = '\\'; *w++ = 'n'; break;
            case '\r': *w++ = '\\'; *w++ = 'r'; break;
            case '\t': *w++ = '\\'; *w++ = 't'; break;
            default:
                if (c < 0x20) {
                    const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    std::memcpy(w, u, 6);
                    w += 6;
                } else {
                    *w++ = static_cast<char>(c);
                }
            }
            continue;
        }
        // p is tested against end before the following unit is read, since a high surrogate may be
        // the last one.
        if (c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000) {
            // A lone surrogate is written as its escape.
            const char u[6] = {'\\', 'u', hex[c >> 12], hex[(c >> 8) & 15], hex[(c >> 4) & 15],
                               hex[c & 15]};
            // UTF-8 has no valid form for a lone surrogate, and written raw it would make
            // utf8_valid() at a receiver refuse the whole body.
            std::memcpy(w, u, 6);
            w += 6;
            continue;
        }
        // ASCII and lone surrogates are done with, so what is left takes two, three or four bytes
        // by its size.
        if (c < 0x800) {
            *w++ = static_cast<char>(0xC0 | (c >> 6));
            *w++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (c >> 12));
            *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (c >> 18));
            *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *w++ = '"';
    // Holds when string_bytes() and the loop above agree on the length.
    Q_ASSERT(w == out->constData() + out->size());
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
    // JSON has no form for infinity or NaN. The shortest form writes 0.1 as 0.1, and reading it
    // gives the same double again.
    if (std::isfinite(d))
        out->append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
    else
        out->append("null", 4);
}

// Declared early because objects and values write each other in turn.
void put_value(QByteArray* out, const QJsonValue& v);

// No white space is written. Members come in the key order QJsonObject iterates in, which
// encode_members() relies on its callers to match.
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
    // Integers come this way as well; put_number() separates them.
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
    // Null and Undefined both end up as null. At the top level link_json_write_members() leaves an
    // Undefined member out before it gets here.
    default:
        out->append("null", 4);
        break;
    }
}

// The reader of bodies the fast reader refuses: it decides what a body
// that is not strict JSON gives, and says why one is refused.
bool lenient_parse(const char* p, size_t n, QJsonValue* out, QString* error) {
    QJsonParseError e;
    // fromRawData() wraps the bytes without copying them, so p must stay valid during the parse.
    QJsonDocument d =
        QJsonDocument::fromJson(QByteArray::fromRawData(p, static_cast<qsizetype>(n)), &e);
    // On failure *error is set and *out is not touched here.
    if (e.error != QJsonParseError::NoError) {
        *error = e.errorString();
        return false;
    }
    *out = d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
    return true;
}

} // namespace

bool link_json_parse(const char* p, size_t n, QJsonValue* out, QString* error) {
    // The strict reader goes first, and the text of *error is set only when both readers refuse
    // the body.
    StrictReader r(p, n);
    if (r.root(out))
        return true;
    // Starts again from the first byte and overwrites whatever the strict attempt left in *out.
    return lenient_parse(p, n, out, error);
}

bool link_json_parse_members(const char* p, size_t n,
                             std::vector<std::pair<QString, QJsonValue>>* out) {
    // There is no second reader here: false means the body is not a strict JSON object, not that
    // it is bad JSON. LinkDecoder::next() then turns to link_json_parse().
    StrictReader r(p, n);
    return r.root_members(out);
}

QByteArray link_json_write(const QJsonObject& message) {
    QByteArray out;
    put_object(&out, message);
    return out;
}

QByteArray link_json_write_members(const LinkJsonMember* m, size_t n) {
    QByteArray out;
    out.reserve(64);
    out.append('{');
    bool first = true;
    for (size_t i = 0; i < n; i++) {
        if (m[i].value.isUndefined())
            continue; // as a QJsonObject drops a member given no value
        // first changes only when a member is really written, so leaving out the first one does
        // not produce a leading comma.
        if (!first)
            out.append(',');
        first = false;
        // The key is copied without escaping, so it must hold no quote, backslash or control
        // character. Plain names such as "id" and "params" meet this.
        out.append('"').append(m[i].key).append("\":", 2);
        put_value(&out, m[i].value);
    }
    out.append('}');
    return out;
}
