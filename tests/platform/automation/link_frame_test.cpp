// Tests of the link's framing and message forms: a table of streams, each
// decoded from one read and byte by byte, with the messages or the error
// each must give.
#include "platform/automation/link.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <string>
#include <vector>

namespace {

// The length is body.size(), a count of bytes and not of characters, so a body with multi-byte
// UTF-8 text is still framed whole. frame("{}") gives "Content-Length: 2", a blank line and then
// the two bytes.
std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One line per message ("request m 1", "invalid -32700 null" ...), then
// "error" when the stream failed.
std::string describe(const LinkMessage& m) {
    // A string id is put in quotes so that the number 1 and the string "1" read differently in the
    // expected lines. A null or undefined id falls through to "null". toInteger() gives 0 for a
    // fraction, so this text suits whole-number ids.
    auto id = [](const QJsonValue& v) {
        if (v.isDouble())
            return std::to_string(v.toInteger());
        if (v.isString())
            return "'" + v.toString().toStdString() + "'";
        return std::string("null");
    };
    switch (m.kind) {
    case LINK_MSG_REQUEST:
        return "request " + m.method.toStdString() + " " + id(m.id) + " " +
               QJsonDocument(m.params).toJson(QJsonDocument::Compact).toStdString();
    case LINK_MSG_NOTIFICATION:
        return "notification " + m.method.toStdString() + " " +
               QJsonDocument(m.params).toJson(QJsonDocument::Compact).toStdString();
    case LINK_MSG_RESPONSE:
        // The two flags are added independently, so one response can show both. With "error":"bad"
        // there is no code to read, toInt() falls back to 0, and the line becomes "response 3
        // malformed error 0".
        return "response " + id(m.id) + (m.malformed ? " malformed" : "") +
               (m.is_error ? " error " + std::to_string(m.error.value("code").toInt()) : "");
    case LINK_MSG_INVALID:
        // Which check refused a body: the decoder's own UTF-8 check, not
        // only the JSON parser after it.
        return "invalid " + std::to_string(m.error_code) + " " + id(m.id) +
               (m.error_text.contains("UTF-8") ? " utf8" : "");
    }
    // Reached only when kind is none of the cases above. No expected list holds "?", so such a
    // message fails its comparison.
    return "?";
}

// Takes every message the decoder can give from the bytes fed so far. The same LinkMessage is
// passed to each call, so a field left over from an earlier frame would show in the text of the
// next one.
std::vector<std::string> drain(LinkDecoder& d) {
    std::vector<std::string> got;
    LinkMessage m;
    int r;
    while ((r = d.next(&m)) == LinkDecoder::LINK_DEC_MESSAGE)
        got.push_back(describe(m));
    // The loop also ends when the decoder merely needs more bytes. That adds nothing, which is why
    // a waiting stream is expected as an empty list and not as an error.
    if (r == LinkDecoder::LINK_DEC_ERROR)
        got.push_back("error");
    return got;
}

// One feed may hold several frames, or a whole frame with the start of another, and drain must
// then give all the complete ones in order.
std::vector<std::string> decode_at_once(const std::string& s) {
    LinkDecoder d;
    d.feed(s.data(), s.size());
    return drain(d);
}

// Cuts the stream at every possible place: inside a header name, between CR and LF, inside a UTF-8
// sequence. The decoder has to carry its state from one feed to the next for this to match
// decode_at_once.
std::vector<std::string> decode_bytewise(const std::string& s) {
    LinkDecoder d;
    std::vector<std::string> got;
    for (char c : s) {
        d.feed(&c, 1);
        for (std::string& g : drain(d))
            got.push_back(g);
        // Stopping here leaves a single "error" at the end of the list, the same as
        // decode_at_once, which drains only once. Without it each further byte would add another.
        if (!got.empty() && got.back() == "error")
            return got; // the error repeats on every later call
    }
    return got;
}

// One row of the table. An empty want means that the decoder is still waiting after the last byte,
// with neither a message nor an error.
struct DecodeCase {
    const char* name;
    std::string input;
    std::vector<std::string> want;
};

// A notification "m" whose one string argument holds the bytes s.
std::string note_with(const std::string& s) {
    // The bytes of s go in as they are, without JSON escaping, so that broken UTF-8 and raw
    // control characters reach the decoder. A quote or backslash in s would therefore change the
    // JSON around it.
    return frame("{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":[\"" + s + "\"]}");
}

// Both bodies are shared by several rows. Some rows write the header by hand and take the length
// from kNote.size(), so the text here can change without touching those headers.
const std::string kReq = R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1,null,"x"]})";
const std::string kNote = R"({"jsonrpc":"2.0","method":"event","params":[13]})";

// Two kinds of failure are kept apart. A bad header gives "error" and ends the stream, even with a
// good frame behind it. A bad body gives "invalid" for that frame alone, and the next frame is
// still read. The codes are those of JSON-RPC: -32700 for a body that can't be parsed, -32600 for
// a bad request and -32602 for bad params. Code 0 marks a body that must get no answer, such as a
// faulty notification or response.
std::vector<DecodeCase> cases() {
    // The limits are tested on both sides. 67108864 is 64 * 1024 * 1024 and waits for its body,
    // while one more is refused. For the header, 7 bytes of "X-Pad: ", 8162 of padding, 2 of line
    // end, 17 of "Content-Length: 2" and 4 of closing line ends make exactly 8192, which passes;
    // 8163 of padding makes 8193, which fails. The overflowing length is ten times 2^64, so
    // arithmetic that wraps at 64 bits would see 0 and accept it.
    return {
        {"request", frame(kReq), {"request m 1 [1,null,\"x\"]"}},
        {"two frames in one read", frame(kReq) + frame(kNote),
         {"request m 1 [1,null,\"x\"]", "notification event [13]"}},
        {"names are case-insensitive, other lines ignored",
         "content-LENGTH: " + std::to_string(kNote.size()) +
             "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + kNote,
         {"notification event [13]"}},
        {"blanks around the length", "Content-Length:   " + std::to_string(kNote.size()) +
                                         " \t\r\n\r\n" + kNote,
         {"notification event [13]"}},
        {"params may be left out", frame(R"({"jsonrpc":"2.0","id":"a","method":"m"})"),
         {"request m 'a' []"}},
        {"an incomplete body waits", "Content-Length: 10\r\n\r\n{\"a\"", {}},
        {"body at the cap waits", "Content-Length: 67108864\r\n\r\n", {}},
        {"missing length", "Content-Type: x\r\n\r\n{}", {"error"}},
        {"empty header", "\r\n\r\n{}", {"error"}},
        {"negative length", "Content-Length: -5\r\n\r\n", {"error"}},
        {"non-digit length", "Content-Length: 12a\r\n\r\n", {"error"}},
        {"empty length", "Content-Length: \r\n\r\n", {"error"}},
        {"overflowing length", "Content-Length: 184467440737095516160\r\n\r\n", {"error"}},
        {"body over the cap", "Content-Length: 67108865\r\n\r\n", {"error"}},
        {"length given twice", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", {"error"}},
        {"line without a colon", "Content-Length: 2\r\nbogus\r\n\r\n{}", {"error"}},
        {"lone LF inside the header", "Content-Length: 2\nX: y\r\n\r\n{}", {"error"}},
        {"no blank line within 8 KB", "X-Pad: " + std::string(8200, 'a'), {"error"}},
        {"header just under 8 KB", "X-Pad: " + std::string(8192 - 30, 'a') +
                                       "\r\nContent-Length: 2\r\n\r\n{}",
         {"invalid -32600 null"}},
        {"header just over 8 KB", "X-Pad: " + std::string(8192 - 29, 'a') +
                                      "\r\nContent-Length: 2\r\n\r\n{}",
         {"error"}},
        {"nothing after a bad header", "Content-Length: x\r\n\r\n" + frame(kNote), {"error"}},
        {"invalid UTF-8", note_with("\xff") + frame(kNote),
         {"invalid -32700 null utf8", "notification event [13]"}},
        {"overlong UTF-8", note_with("\xc0\xaf"), {"invalid -32700 null utf8"}},
        {"overlong 3-byte UTF-8", note_with("\xe0\x80\xaf"), {"invalid -32700 null utf8"}},
        {"first UTF-16 surrogate in UTF-8", note_with("\xed\xa0\x80"), {"invalid -32700 null utf8"}},
        {"last UTF-16 surrogate in UTF-8", note_with("\xed\xbf\xbf"), {"invalid -32700 null utf8"}},
        {"last character before the surrogates", note_with("\xed\x9f\xbf"),
         {"notification m [\"\xed\x9f\xbf\"]"}},
        {"first character after the surrogates", note_with("\xee\x80\x80"),
         {"notification m [\"\xee\x80\x80\"]"}},
        {"above U+10FFFF", note_with("\xf4\x90\x80\x80"), {"invalid -32700 null utf8"}},
        {"U+10FFFF", note_with("\xf4\x8f\xbf\xbf"), {"notification m [\"\xf4\x8f\xbf\xbf\"]"}},
        {"a sequence cut short", note_with("\xe2\x82"), {"invalid -32700 null utf8"}},
        {"not JSON", frame("{\"jsonrpc\":"), {"invalid -32700 null"}},
        {"body is an array", frame("[1,2]"), {"invalid -32600 null"}},
        {"body is a string", frame("\"x\""), {"invalid -32700 null"}},
        {"empty object", frame("{}"), {"invalid -32600 null"}},
        {"response without jsonrpc is not answered", frame(R"({"id":2,"result":[]})"),
         {"invalid 0 2"}},
        {"no jsonrpc member", frame(R"({"id":4,"method":"m","params":[]})"), {"invalid -32600 4"}},
        {"method not a string", frame(R"({"jsonrpc":"2.0","id":4,"method":1})"),
         {"invalid -32600 4"}},
        {"params not an array", frame(R"({"jsonrpc":"2.0","id":7,"method":"m","params":{"a":1}})"),
         {"invalid -32602 7"}},
        {"notification with bad params is not answered",
         frame(R"({"jsonrpc":"2.0","method":"m","params":3})"), {"invalid 0 null"}},
        {"neither request nor response", frame(R"({"jsonrpc":"2.0","id":9})"),
         {"invalid -32600 9"}},
        {"response", frame(R"({"jsonrpc":"2.0","id":3,"result":[null,1]})"), {"response 3"}},
        {"error response",
         frame(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"no"}})"),
         {"response 3 error -32601"}},
        {"result and error", frame(R"({"jsonrpc":"2.0","id":3,"result":[],"error":{"code":1}})"),
         {"response 3 malformed"}},
        {"error without a code", frame(R"({"jsonrpc":"2.0","id":3,"error":"bad"})"),
         {"response 3 malformed error 0"}},
        {"response without id is not answered", frame(R"({"jsonrpc":"2.0","result":[]})"),
         {"invalid 0 null"}},
        {"a member given twice keeps its last value",
         frame(R"({"jsonrpc":"2.0","id":1,"method":"a","params":[1],"method":"b"})"),
         {"request b 1 [1]"}},
        {"the last of two jsonrpc members decides",
         frame(R"({"jsonrpc":"2.0","jsonrpc":"1.0","id":1,"method":"m"})"), {"invalid -32600 1"}},
        {"an id given twice: the last", frame(R"({"jsonrpc":"2.0","id":1,"result":[],"id":"x"})"),
         {"response 'x'"}},
        {"blanks around the members", frame(" {\n \"jsonrpc\" : \"2.0\" ,\"id\":5 ,\"result\":[ ] } \r\n"),
         {"response 5"}},
        {"a raw control character: as Qt's reader takes it", note_with("a\x01"),
         {"notification m [\"a\\u0001\"]"}},
        {"something after the object", frame(R"({"jsonrpc":"2.0","id":5,"result":[]} x)"),
         {"invalid -32700 null"}},
    };
}

TEST(LinkDecoder, TableOfStreams) {
    for (const DecodeCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each helper builds its own decoder, so an error that ends one stream can't affect the
        // next row.
        EXPECT_EQ(decode_at_once(c.input), c.want);
        EXPECT_EQ(decode_bytewise(c.input), c.want);
    }
}

TEST(LinkDecoder, ErrorSaysWhy) {
    LinkDecoder d;
    // One byte over the cap and no body at all: the refusal has to come from the header alone,
    // before any body bytes are waited for.
    std::string s = "Content-Length: 67108865\r\n\r\n";
    d.feed(s.data(), s.size());
    LinkMessage m;
    EXPECT_EQ(d.next(&m), LinkDecoder::LINK_DEC_ERROR);
    EXPECT_NE(d.error().find("64 MB"), std::string::npos) << d.error();
    // No bytes were fed in between, yet the second call gives the error again and does not report
    // that it waits for more.
    EXPECT_EQ(d.next(&m), LinkDecoder::LINK_DEC_ERROR);
}

TEST(LinkEncode, FramesRoundTrip) {
    // Every encoder's output decodes to the message it was given, a NULL
    // string staying null and "" staying "".
    QByteArray s = link_encode_request(12, "GetTagDefDlgInfo", QJsonArray{QJsonValue(), ""});
    // All four frames go into one buffer, so a wrong length in any of them would also spoil the
    // frames after it.
    s += link_encode_notification("event", QJsonArray{0});
    s += link_encode_result(12, QJsonArray{3, QJsonValue(), QJsonArray{"a", QJsonValue()}, 0});
    s += link_encode_error(QJsonValue(), LINK_E_PARSE, "bad");
    LinkDecoder d;
    d.feed(s.constData(), static_cast<size_t>(s.size()));
    std::vector<std::string> got = drain(d);
    // describe prints no result values, so the third line proves only the kind and the id.
    // ResultKeepsValues looks at the values themselves.
    std::vector<std::string> want = {"request GetTagDefDlgInfo 12 [null,\"\"]",
                                     "notification event [0]", "response 12",
                                     "response null error -32700"};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(s.startsWith("Content-Length: "));
}

// The encoders write their frames without building a QJsonObject: the
// bytes are those of the object written by link_encode, for every kind of
// id, method text and value.
TEST(LinkEncode, EncodersGiveTheBytesOfTheirObject) {
    // Builds the reference bytes. QJsonObject keeps its keys sorted, so the order in the braces
    // below has no effect: a request comes out as id, jsonrpc, method, params, and the encoders
    // must write their members in that order.
    const auto object = [](std::initializer_list<std::pair<const char*, QJsonValue>> members) {
        QJsonObject o;
        for (const auto& kv : members)
            o[kv.first] = kv.second;
        return link_encode(o);
    };
    // The keys are set as b, then a, but are stored and written as a, then b.
    QJsonObject nested;
    nested["b"] = 1.5;
    nested["a"] = QJsonArray{true, false, QJsonValue()};
    // Values that are easy to write wrongly: 9007199254740993 is 2^53 + 1, which a double can't
    // hold and would turn into ...992; then text that needs escapes, a surrogate without its
    // partner, and empty containers inside others.
    const QJsonArray values[] = {
        {},
        {QJsonValue(), "", 0, -1, 9007199254740993LL, 0.1, 1e300},
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9 \"q\" \\ \n\t\x01"), QString(QChar(0xD800))},
        {nested, QJsonArray{QJsonArray{}, QJsonObject{}}},
    };
    const QString methods[] = {"IsEditorDirty", "", QString::fromUtf8("m\xc3\xa9thode \"x\"")};
    // Null and undefined are separate entries because QJsonValue tells them apart. Whatever the
    // object makes of each, the encoder must give the same bytes.
    const QJsonValue ids[] = {QJsonValue(0), QJsonValue(7), QJsonValue(-3), QJsonValue("id \"1\""),
                              QJsonValue(), QJsonValue(QJsonValue::Undefined), QJsonValue(2.5)};
    for (const QJsonArray& v : values) {
        for (const QString& method : methods) {
            for (qint64 id : {qint64(1), qint64(0), qint64(1) << 53, qint64(-5)}) {
                EXPECT_EQ(link_encode_request(id, method, v),
                          object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method},
                                  {"params", v}}));
            }
            EXPECT_EQ(link_encode_notification(method, v),
                      object({{"jsonrpc", "2.0"}, {"method", method}, {"params", v}}));
        }
        // Results are tried with ids of every type, as they repeat the id the other side chose,
        // while the requests above are given integer ids.
        for (const QJsonValue& id : ids)
            EXPECT_EQ(link_encode_result(id, v),
                      object({{"jsonrpc", "2.0"}, {"id", id}, {"result", v}}))
                << id.toVariant().toString().toStdString();
    }
}

TEST(LinkEncode, ResultKeepsValues) {
    QByteArray s = link_encode_result(1, QJsonArray{"\xc3\xa9t\xc3\xa9", QJsonValue(), -32768});
    LinkDecoder d;
    d.feed(s.constData(), static_cast<size_t>(s.size()));
    LinkMessage m;
    ASSERT_EQ(d.next(&m), LinkDecoder::LINK_DEC_MESSAGE);
    // An assertion that stops the test, since the lines below index into the array.
    ASSERT_TRUE(m.result.isArray());
    QJsonArray a = m.result.toArray();
    EXPECT_EQ(a[0].toString(), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    // toString() on a null would give an empty string too, so only isNull() can tell a null from
    // "".
    EXPECT_TRUE(a[1].isNull());
    EXPECT_EQ(a[2].toInt(), -32768);
}

} // namespace
