// link_json against the Qt JSON reader and writer the link used before:
// the same bodies are accepted and give the same values, the same bodies
// are refused, and every message is written to the same bytes.
#include "platform/automation/link_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// What Qt's reader makes of a body: the root, or nothing when it refuses.
bool qt_parse(const std::string& body, QJsonValue* out) {
    // The body is passed with its size, so a zero byte inside it is part of the input and does not
    // end it. When Qt refuses the body, *out is left as it was.
    QJsonParseError e;
    QJsonDocument d = QJsonDocument::fromJson(QByteArray(body.data(), (qsizetype)body.size()), &e);
    if (e.error != QJsonParseError::NoError)
        return false;
    *out = d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
    return true;
}

// nested(2) gives "[[]]". The table uses depths 1024 and 1025 to test both sides of Qt's nesting
// limit.
std::string nested(int depth) {
    return std::string((size_t)depth, '[') + std::string((size_t)depth, ']');
}

} // namespace

TEST(LinkJson, ReadsWhatQtReads) {
    const std::vector<std::string> bodies = {
        R"({"jsonrpc":"2.0","id":7,"method":"GetScvEdtrTxt","params":[]})",
        "{\"t\":\"Sub A\\r\\n  x = \\\"1\\\"\\r\\nEnd Sub\\r\\n\\t\\b\\f\\/\\\\\"}",
        R"({"u":"\u00e9\u20ac\ud83d\ude00","raw":"été €"})",
        R"({"n":[0,-0,1,-1,2147483648,9007199254740993,-9223372036854775808,1.5,-2.25e-3,1e300,1E2]})",
        R"({"big":18446744073709551615,"huge":123456789012345678901234567890})",
        R"({"a":1,"a":2,"":null,"b":[true,false,null,{},[]]})",
        " \r\n\t{\"x\":1} \r\n",
        "[1,\"two\",[3]]",
        nested(1024),
        // Refused by both.
        "",
        "   ",
        "\"x\"",
        "12",
        "null",
        "{\"jsonrpc\":",
        "{\"a\":1}{\"b\":2}",
        "{\"a\":1} x",
        std::string("{\"a\":1}\0{", 9),
        "{\"a\":01}",
        "{\"a\":1,}",
        "[1,]",
        "{'a':1}",
        "{\"a\":\"\x01\"}",
        "{\"a\":\"\\x\"}",
        "{\"a\":NaN}",
        "{\"a\":-}",
        nested(1025),
    };
    // Qt's answer at run time is the expected one, so a body's place in the list has no effect on
    // the test. A new body can be added anywhere.
    for (const std::string& b : bodies) {
        SCOPED_TRACE(b.substr(0, 80));
        QJsonValue want, got;
        QString why;
        bool qt = qt_parse(b, &want);
        bool ours = link_json_parse(b.data(), b.size(), &got, &why);
        EXPECT_EQ(ours, qt) << why.toStdString();
        // The values are compared only when both readers accept, as a refused body leaves nothing
        // to compare.
        if (ours && qt) {
            EXPECT_EQ(got, want);
        }
        // A refusal must come with a reason.
        if (!ours) {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(LinkJson, WritesWhatQtWrites) {
    QString all;
    // Covers the control characters, the quote, the backslash and, from 0x80 on, characters that
    // take two bytes in UTF-8. Character 0 is not included.
    for (char16_t c = 1; c < 0x100; c++)
        all += QChar(c);
    // JSON has no form for infinity or NaN, so the writer has to put the same substitute as Qt.
    const double inf = std::numeric_limits<double>::infinity();
    // Besides plain messages these hold surrogates without a partner, integers beyond 2^53, which
    // must not pass through a double, and object keys given out of order, the empty key among
    // them.
    const std::vector<QJsonObject> messages = {
        {{"jsonrpc", "2.0"}, {"id", 12}, {"method", "GetTagDefDlgInfo"},
         {"params", QJsonArray{QJsonValue(), ""}}},
        {{"result", QJsonArray{"Sub A\r\n  x = \"1\" ' \\ /\r\nEnd Sub\r\n"}}},
        {{"s", all}},
        {{"u", QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")},
         {"lone", QString(QChar(0xD800)) + "x" + QChar(0xDC00)}},
        {{"n", QJsonArray{0, -1, 3.0, 0.1, 1.5e300, 1e18, -2.25e-3, (qint64)9007199254740993LL,
                          (qint64)std::numeric_limits<qint64>::min(), inf, std::nan("")}}},
        {{"z", QJsonObject{{"b", true}, {"a", false}, {"", QJsonArray{QJsonObject{}}}}}},
        {},
    };
    for (const QJsonObject& m : messages) {
        QByteArray want = QJsonDocument(m).toJson(QJsonDocument::Compact);
        // Compared byte for byte, so key order, number format and the choice of escapes all count.
        EXPECT_EQ(link_json_write(m).toStdString(), want.toStdString());
    }
}
