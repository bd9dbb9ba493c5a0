// Tests of the script editor's method table and the argument checks.
#include "platform/automation/link.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cstring>
#include <set>
#include <string>

namespace {

// Gives a valid value for a kind letter, at the edge of its range where it has one: -32768 is the
// lowest 16-bit integer and 2147483647 the highest 32-bit one.
QJsonValue good(char k) {
    switch (k) {
    case 's': return "text";
    case 'h': return -32768;
    case 'l': return 2147483647.0;
    // A string array ends with one null. bad('S') has the same kind of array without it, and one
    // with two nulls, as values to be refused.
    case 'S': return QJsonArray{"a", "b", QJsonValue()};
    case 'L': return QJsonArray{1, -2147483648.0};
    }
    return QJsonValue();
}

// Values of the wrong kind or out of range for kind k.
std::vector<QJsonValue> bad(char k) {
    switch (k) {
    case 's': return {1, QJsonArray{"a", QJsonValue()}, true};
    // -32769 is one below the 16-bit range. 1.5 checks that a fraction is refused and not rounded.
    case 'h': return {"1", 70000, -32769, 1.5, QJsonValue()};
    case 'l': return {"1", 2147483648.0, 0.25, QJsonValue()};
    case 'S': return {QJsonArray{"a"}, QJsonArray{}, QJsonArray{1, QJsonValue()},
                      QJsonArray{QJsonValue(), QJsonValue()}, "a", QJsonValue()};
    // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits before the range check.
    case 'L': return {QJsonArray{"1"}, QJsonArray{4294967296.0}, 1, QJsonValue()};
    }
    return {};
}

// One value for each letter, in order: "sh" gives ["text", -32768], and an empty string gives an
// empty array.
QJsonArray args_of(const char* kinds) {
    QJsonArray a;
    for (const char* k = kinds; *k; k++)
        a.append(good(*k));
    return a;
}

TEST(LinkMethods, TableHasItsNumberedMethods) {
    size_t n = 0;
    const LinkMethod* t = link_scrivane_methods(&n);
    // Stops the test on a wrong count, since the lines below index up to t[30].
    ASSERT_EQ(n, 31u);
    std::set<std::string> names;
    for (size_t i = 0; i < n; i++) {
        // A method's number is its index in the table, so inserting or moving an entry changes the
        // numbers of those after it.
        EXPECT_EQ(t[i].number, static_cast<int>(i));
        names.insert(t[i].name);
        // Compares addresses: the lookup must return the entry of this same table, which also
        // fails if an earlier entry has the same name.
        EXPECT_EQ(link_find_method(t[i].name), &t[i]);
    }
    EXPECT_EQ(names.size(), 31u);
    EXPECT_STREQ(t[0].name, "OpenScvEditor");
    EXPECT_STREQ(t[18].name, "CloseEditor");
    EXPECT_STREQ(t[29].name, "EnableDialog");
    EXPECT_STREQ(t[30].name, "ConfirmSaved");
}

TEST(LinkMethods, TimeLimits) {
    for (const char* modal : {"ValidateBox", "WriteFile", "ScvLibSaveAs"})
        EXPECT_EQ(link_method_timeout(modal), LINK_NO_TIMEOUT) << modal;
    EXPECT_EQ(link_method_timeout("link.hello"), 30000);
    // The whole text, either way: its size has no bound, so no limit while
    // the server lives.
    EXPECT_EQ(link_method_timeout("GetScvEdtrTxt"), LINK_NO_TIMEOUT);
    EXPECT_EQ(link_method_timeout("OpenScvEditor"), LINK_NO_TIMEOUT);
    EXPECT_EQ(link_method_timeout("ShowObjProperty"), 5000);
    // A name that is not known gets a limit of 5000 and no error.
    EXPECT_EQ(link_method_timeout("no.such"), 5000);
}

TEST(LinkMethods, EveryEntryChecksItsArguments) {
    size_t n = 0;
    const LinkMethod* t = link_scrivane_methods(&n);
    for (size_t i = 0; i < n; i++) {
        const LinkMethod& m = t[i];
        SCOPED_TRACE(m.name);
        // A method that is not served is refused with LINK_E_METHOD even though its arguments are
        // right, and the remaining checks are skipped for it.
        int expect_ok = m.served ? 0 : LINK_E_METHOD;
        QJsonArray in = args_of(m.in);
        EXPECT_EQ(link_check_params(m.name, in, nullptr), expect_ok);
        if (!m.served)
            continue;
        // A NULL string passes where a string goes.
        for (size_t a = 0; a < std::strlen(m.in); a++) {
            if (m.in[a] == 's') {
                QJsonArray p = in;
                p[static_cast<qsizetype>(a)] = QJsonValue();
                EXPECT_EQ(link_check_params(m.name, p, nullptr), 0);
            }
            for (const QJsonValue& v : bad(m.in[a])) {
                // A fresh copy for each value, so exactly one argument is wrong at a time and the
                // refusal must be due to it.
                QJsonArray p = in;
                p[static_cast<qsizetype>(a)] = v;
                QString why;
                EXPECT_EQ(link_check_params(m.name, p, &why), LINK_E_PARAMS)
                    << "argument " << a << " = "
                    << QJsonDocument(QJsonArray{v}).toJson().toStdString();
                EXPECT_FALSE(why.isEmpty());
            }
        }
        QJsonArray extra = in;
        extra.append(0);
        EXPECT_EQ(link_check_params(m.name, extra, nullptr), LINK_E_PARAMS);
        // A method without arguments has none to take away.
        if (!in.isEmpty()) {
            QJsonArray missing = in;
            missing.removeLast();
            EXPECT_EQ(link_check_params(m.name, missing, nullptr), LINK_E_PARAMS);
        }
        // Results: each output of its kind or null (left untouched).
        QJsonArray out = args_of(m.out);
        EXPECT_EQ(link_check_result(m.name, out, nullptr), 0);
        QJsonArray untouched;
        for (size_t a = 0; a < std::strlen(m.out); a++)
            untouched.append(QJsonValue());
        EXPECT_EQ(link_check_result(m.name, untouched, nullptr), 0);
        for (size_t a = 0; a < std::strlen(m.out); a++)
            for (const QJsonValue& v : bad(m.out[a])) {
                // A null is a wrong argument for the kinds other than 's', but in a result it
                // stands for an output left untouched, so it can't serve as a bad value here.
                if (v.isNull())
                    continue;
                QJsonArray r = out;
                r[static_cast<qsizetype>(a)] = v;
                EXPECT_EQ(link_check_result(m.name, r, nullptr), LINK_E_PARAMS);
            }
        QJsonArray more = out;
        // Even a null is refused when it is one too many: the count must match exactly.
        more.append(QJsonValue());
        EXPECT_EQ(link_check_result(m.name, more, nullptr), LINK_E_PARAMS);
    }
}

TEST(LinkMethods, UnknownAndUnservedNames) {
    EXPECT_EQ(link_check_params("NoSuchMethod", {}, nullptr), LINK_E_METHOD);
    EXPECT_EQ(link_check_params("closeeditor", {}, nullptr), LINK_E_METHOD); // exact names
    // Gets the same code as a name that does not exist, so the caller can't tell the two apart by
    // the code.
    EXPECT_EQ(link_check_params("CloseTagDialog", {}, nullptr), LINK_E_METHOD);
    EXPECT_EQ(link_check_params("CloseEditor", {}, nullptr), 0);
    // link.hello has its argument checked like the editor's methods: one string passes, a number
    // does not.
    EXPECT_EQ(link_check_params("link.hello", QJsonArray{"ScrivaneEditor.Document"}, nullptr), 0);
    EXPECT_EQ(link_check_params("link.hello", QJsonArray{5}, nullptr), LINK_E_PARAMS);
}

} // namespace
