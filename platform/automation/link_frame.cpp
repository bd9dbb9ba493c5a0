// link_frame: the Content-Length framing and the JSON-RPC 2.0 message forms.
#include "platform/automation/link.h"
#include "platform/automation/link_json.h"

#include <cstring>

namespace {

// Whether [p, p+n) is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool utf8_valid(const unsigned char* p, size_t n) {
    // The whole body is checked before parsing, because a QString conversion would put replacement
    // characters in place of bad bytes instead of failing.
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t len;
        unsigned cp;
        // C0 and C1 could only begin overlong two-byte forms, and 80 to BF are continuation bytes
        // that cannot begin a character, so both fall through to the refusal below.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the body is invalid. i is below n here, so the
        // subtraction cannot wrap.
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The lead byte alone does not rule out these forms. E0 80 80 decodes to 0, which is below
        // 0x800 and so overlong; ED A0 80 decodes to 0xD800, a surrogate.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// Only a is folded to lower case, so b must be given in lower case. The length is compared first,
// so a needs no terminator.
bool ieq(const char* a, size_t n, const char* b) {
    if (std::strlen(b) != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A missing member reads as Undefined and fails here, as do booleans, arrays and objects; an
// explicit null passes.
bool valid_id(const QJsonValue& v) {
    return v.isString() || v.isDouble() || v.isNull();
}

// The members of a message's body: a QJsonObject, or the list the strict
// reader gives (a member given twice: its last value, as in the object).
struct Body {
    // One of the two pointers must be set before a look-up: with object null, list is dereferenced
    // unchecked. Both are borrowed and must outlive the Body.
    const QJsonObject* object = nullptr;                          // or
    const std::vector<std::pair<QString, QJsonValue>>* list = nullptr; // this
    QJsonValue value(const QString& key) const {
        if (object)
            return object->value(key);
        // Searching from the back finds the last value first, so {"id":1,"id":2} gives 2.
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if (it->first == key)
                return it->second;
        // QJsonObject::value also gives Undefined for an absent key, so the classifier sees no
        // difference between the two sources.
        return QJsonValue(QJsonValue::Undefined);
    }
    bool contains(const QString& key) const {
        if (object)
            return object->contains(key);
        for (const auto& kv : *list)
            if (kv.first == key)
                return true;
        return false;
    }
};

void classify_members(const Body& o, LinkMessage* m);

// Turns one parsed body into a message.
void classify(const QJsonValue& doc, LinkMessage* m) {
    *m = LinkMessage();
    // A top-level array ends here too, so a batch of calls is refused as one invalid message.
    if (!doc.isObject()) {
        m->kind = LINK_MSG_INVALID;
        m->error_code = LINK_E_REQUEST;
        m->error_text = "the message is not a JSON object";
        return;
    }
    const QJsonObject o = doc.toObject();
    // b only points at o, which stays alive until classify_members has copied what it needs into
    // m.
    Body b;
    b.object = &o;
    classify_members(b, m);
}

// The same for the members of an object body (m starts empty).
void classify_members(const Body& o, LinkMessage* m) {
    // The keys made once (a key given as text is made into a string at
    // every look-up).
    static const QString k_id("id"), k_jsonrpc("jsonrpc"), k_method("method"),
        k_params("params"), k_result("result"), k_error("error"), k_code("code");
    static const QJsonValue v_version("2.0");
    // An absent id reads as Undefined, and contains() tells it apart from an id that is present
    // but of a wrong type.
    QJsonValue idv = o.value(k_id);
    bool has_id = o.contains(k_id);
    // The id is stored before the other checks, so a message found invalid further down still
    // carries it for an error answer.
    if (has_id && valid_id(idv))
        m->id = idv;
    // The version must be the string "2.0"; the number 2.0 or a missing member does not match.
    bool v2 = o.value(k_jsonrpc) == v_version;
    // "method" is looked at first, so a message that holds both "method" and "result" is never
    // taken for a response.
    if (o.contains(k_method)) {
        if (!v2 || !o.value(k_method).isString() || (has_id && !valid_id(idv))) {
            m->kind = LINK_MSG_INVALID;
            m->error_code = LINK_E_REQUEST;
            m->error_text = v2 ? "bad \"method\" or \"id\"" : "\"jsonrpc\" is not \"2.0\"";
            return;
        }
        m->method = o.value(k_method).toString();
        // The presence of the id decides, not its value: {"id":null,"method":"x"} with the right
        // version is a request.
        m->kind = has_id ? LINK_MSG_REQUEST : LINK_MSG_NOTIFICATION;
        QJsonValue p = o.value(k_params);
        // Absent params are fine and leave m->params as it started. An object of named params is
        // refused below, since just the positional form is taken.
        if (p.isArray()) {
            m->params = p.toArray();
        } else if (!p.isUndefined()) {
            m->kind = LINK_MSG_INVALID;
            // A notification has no id to answer to, so it gets code 0 where a request gets
            // LINK_E_PARAMS.
            m->error_code = has_id ? LINK_E_PARAMS : 0;
            m->error_text = "\"params\" is not an array";
        }
        return;
    }
    if (o.contains(k_result) || o.contains(k_error)) {
        m->kind = LINK_MSG_RESPONSE;
        if (!v2 || !has_id || !valid_id(idv)) {
            // Nobody to hand it to; answering a response could start a ping-pong.
            m->kind = LINK_MSG_INVALID;
            m->error_text = "a response without \"jsonrpc\" or a valid \"id\"";
            return;
        }
        bool r = o.contains(k_result), e = o.contains(k_error);
        // With both members present neither is copied. The kind stays LINK_MSG_RESPONSE and the id
        // is kept, so the answer can still be matched to its request.
        if (r && e) {
            m->malformed = true;
        } else if (e) {
            // An error that is no object, or has no numeric code, is marked malformed but still
            // counts as an error; toObject() then gives an empty object for a value of another
            // type.
            QJsonValue ev = o.value(k_error);
            if (!ev.isObject() || !ev.toObject().value(k_code).isDouble())
                m->malformed = true;
            m->is_error = true;
            m->error = ev.toObject();
        } else {
            m->result = o.value(k_result);
        }
        return;
    }
    // For example {"jsonrpc":"2.0","id":5} ends here.
    m->kind = LINK_MSG_INVALID;
    m->error_code = LINK_E_REQUEST;
    m->error_text = "neither a request nor a response";
}

} // namespace

// After a framing error the place of the next frame is unknown, so the decoder stays failed and
// further bytes are dropped.
void LinkDecoder::feed(const char* data, size_t n) {
    if (!error_.empty())
        return;
    // Drop what was taken before growing the buffer.
    if (start_ > 0 && start_ >= buf_.size() / 2) {
        // Erasing moves the remaining bytes, so it waits until at least half the buffer is taken:
        // with 100 bytes held, 40 taken ones stay and 50 are erased. scanned_ counts from start_
        // and needs no change.
        buf_.erase(0, start_);
        start_ = 0;
    }
    buf_.append(data, n);
}

// A non-empty error_ is what feed() and next() test, so why must not be an empty text.
int LinkDecoder::fail(const char* why) {
    error_ = why;
    buf_.clear();
    start_ = 0;
    return LINK_DEC_ERROR;
}

// Reads the header block of header_len bytes (without the blank line) at
// start_ and sets body_.
int LinkDecoder::parse_header(size_t header_len) {
    const char* h = buf_.data() + start_;
    long long length = -1;
    size_t pos = 0;
    // The last line has no CRLF within header_len, so it moves pos past the end: "Content-Length:
    // 5" is 17 bytes and pos becomes 19. With header_len 0 the loop still runs once and fails for
    // want of a colon.
    while (pos <= header_len) {
        const char* line = h + pos;
        const char* eol = static_cast<const char*>(memmem(line, header_len - pos, "\r\n", 2));
        size_t len = eol ? static_cast<size_t>(eol - line) : header_len - pos;
        pos += len + 2;
        // Lines are split at CRLF pairs, so a CR or LF still inside one stands alone.
        if (memchr(line, '\r', len) || memchr(line, '\n', len))
            return fail("a header line holds a lone CR or LF");
        const char* colon = static_cast<const char*>(memchr(line, ':', len));
        if (!colon)
            return fail("a header line without a colon");
        size_t nlen = static_cast<size_t>(colon - line);
        while (nlen > 0 && (line[nlen - 1] == ' ' || line[nlen - 1] == '\t'))
            nlen--;
        // Other headers need a colon but are otherwise ignored.
        if (!ieq(line, nlen, "content-length"))
            continue;
        // length starts at -1 because 0 is a valid length. A second Content-Length is refused even
        // when it repeats the same value.
        if (length >= 0)
            return fail("Content-Length given twice");
        const char* v = colon + 1;
        const char* end = line + len;
        while (v < end && (*v == ' ' || *v == '\t'))
            v++;
        while (end > v && (end[-1] == ' ' || end[-1] == '\t'))
            end--;
        if (v == end)
            return fail("Content-Length is empty");
        long long n = 0;
        for (; v < end; v++) {
            // Signs are refused too, so "+5" and "-1" both fail.
            if (*v < '0' || *v > '9')
                return fail("Content-Length is not a decimal number");
            n = n * 10 + (*v - '0');
            // Testing after each digit keeps n small, so a very long run of digits cannot overflow
            // it.
            if (n > static_cast<long long>(LINK_BODY_MAX))
                return fail("the body is over 64 MB");
        }
        length = n;
    }
    if (length < 0)
        return fail("no Content-Length");
    body_ = length;
    // Skips the header and its four-byte CRLF CRLF, leaving start_ at the first body byte. With
    // body_ now zero or more, next() will not read the header again while it waits for the body.
    start_ += header_len + 4;
    scanned_ = 0;
    return LINK_DEC_NONE;
}

// Gives at most one message per call. One feed() may bring several frames, so the caller has to
// call again until the result is no longer LINK_DEC_MESSAGE; LINK_DEC_NONE means more bytes are
// needed.
int LinkDecoder::next(LinkMessage* out) {
    if (!error_.empty())
        return LINK_DEC_ERROR;
    if (body_ < 0) {
        size_t avail = buf_.size() - start_;
        // The blank line may be split between two feeds, so the search steps back three bytes. If
        // 20 bytes were scanned and ended in CR LF CR, a new LF completes a match at 17.
        size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
        const char* base = buf_.data() + start_;
        const char* hit =
            avail > from ? static_cast<const char*>(memmem(base + from, avail - from, "\r\n\r\n", 4))
                         : nullptr;
        if (!hit) {
            scanned_ = avail;
            // Stops a peer that sends no blank line from growing the buffer without end.
            if (avail >= LINK_HEADER_MAX)
                return fail("no blank line within 8 KB");
            return LINK_DEC_NONE;
        }
        size_t header_len = static_cast<size_t>(hit - base);
        // The limit counts the four closing bytes as well.
        if (header_len + 4 > LINK_HEADER_MAX)
            return fail("the header is over 8 KB");
        if (parse_header(header_len) == LINK_DEC_ERROR)
            return LINK_DEC_ERROR;
    }
    size_t body = static_cast<size_t>(body_);
    if (buf_.size() - start_ < body)
        return LINK_DEC_NONE;
    // p points into buf_, so the buffer may be cleared only after the body has been read.
    const char* p = buf_.data() + start_;
    // The body counts as taken before it is judged. A bad body therefore costs one message, and
    // the next frame is still found.
    start_ += body;
    body_ = -1;
    if (!utf8_valid(reinterpret_cast<const unsigned char*>(p), body)) {
        *out = LinkMessage();
        // This is reported as a message, not through fail(): the framing is intact and decoding
        // can go on.
        out->error_code = LINK_E_PARSE;
        out->error_text = "the body is not valid UTF-8";
        return LINK_DEC_MESSAGE;
    }
    // Most bodies are strict JSON objects: read into their members, without
    // a QJsonObject; any other body goes to the reader that decides.
    if (link_json_parse_members(p, body, &members_)) {
        *out = LinkMessage();
        // The Body borrows members_, so the list is cleared only after classification.
        Body b;
        b.list = &members_;
        classify_members(b, out);
        members_.clear();
        // With everything taken the buffer can restart at zero, which spares feed() a later erase.
        if (start_ == buf_.size()) {
            buf_.clear();
            start_ = 0;
        }
        return LINK_DEC_MESSAGE;
    }
    QJsonValue doc;
    QString why;
    // Strict top-level arrays also come this way, and classify() then refuses them as no object.
    if (!link_json_parse(p, body, &doc, &why)) {
        *out = LinkMessage();
        out->error_code = LINK_E_PARSE;
        out->error_text = "the body is not JSON: " + why;
        return LINK_DEC_MESSAGE;
    }
    classify(doc, out);
    if (start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
    }
    return LINK_DEC_MESSAGE;
}

// The length is the body's size in UTF-8 bytes, not characters: an empty object gives
// "Content-Length: 2", the blank line and {}.
QByteArray link_encode(const QJsonObject& message) {
    QByteArray body = link_json_write(message);
    QByteArray frame = "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    frame += body;
    return frame;
}

namespace {

// The frame of an object of members in key order (the order a QJsonObject
// keeps them in), written without building the object.
QByteArray encode_members(const LinkJsonMember* m, size_t n) {
    QByteArray body = link_json_write_members(m, n);
    QByteArray frame;
    // The fixed header text takes 20 bytes, so 32 leaves room for a 12-digit length.
    frame.reserve(body.size() + 32);
    frame.append("Content-Length: ").append(QByteArray::number(body.size())).append("\r\n\r\n");
    frame.append(body);
    return frame;
}

const QJsonValue& version_value() {
    static const QJsonValue v("2.0");
    return v;
}

} // namespace

QByteArray link_encode_request(qint64 id, const QString& method, const QJsonArray& params) {
    const QJsonValue i(id), me(method), pa(params);
    // The members must be listed in sorted key order by hand, because encode_members() does not
    // sort; a new one goes in its sorted place and the count passed below must follow.
    const LinkJsonMember m[] = {
        {"id", i}, {"jsonrpc", version_value()}, {"method", me}, {"params", pa}};
    return encode_members(m, 4);
}

// The missing "id" is what makes classify_members() read this as a notification.
QByteArray link_encode_notification(const QString& method, const QJsonArray& params) {
    const QJsonValue me(method), pa(params);
    const LinkJsonMember m[] = {{"jsonrpc", version_value()}, {"method", me}, {"params", pa}};
    return encode_members(m, 3);
}

QByteArray link_encode_result(const QJsonValue& id, const QJsonArray& result) {
    const QJsonValue re(result);
    const LinkJsonMember m[] = {{"id", id}, {"jsonrpc", version_value()}, {"result", re}};
    return encode_members(m, 3);
}

// Built through QJsonObject, so the order of the assignments has no effect: the frame holds
// "error", "id", "jsonrpc".
QByteArray link_encode_error(const QJsonValue& id, int code, const QString& message) {
    QJsonObject e;
    e["code"] = code;
    e["message"] = message;
    QJsonObject o;
    o["jsonrpc"] = "2.0";
    o["id"] = id;
    o["error"] = e;
    return link_encode(o);
}
