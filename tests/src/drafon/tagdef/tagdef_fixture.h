// tagdef_fixture: the editor started on an installation whose titled tasks
// are the SP record test tasks (tests/fixtures/anim: ALMTEST with its CTs
// AL_DEF, AL_COND, AL_GROUP, AL_INFO, and LOGTEST), with the stand-in
// tag-definition server built here as $QVROOT/bin/qvtagdef.  The tag TANK
// (ANALOG, SHARED) is in the tag database.
#pragma once

#include "tests/src/drafon/shell/ed_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "anim/sp.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/elock.h"
#include "cfgdb/tagdb.h"
#include "src/drafon/dialogs/tagdef.h"
#include "tests/support/run_program.h"

class TagDefFixture : public EdFixture {
protected:
    EdInstall inst{true};
    TestTempDir trace{"tdtrace"};

    void SetUp() override {
        EdFixture::SetUp();
        const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(std::string(QV_SOURCE_DIR) + "/tests/fixtures/anim/ac", inst.root + "/ac", opts);
        fs::copy(std::string(QV_SOURCE_DIR) + "/tests/fixtures/anim/key", inst.root + "/key", opts);
        fs::create_directories(inst.root + "/bin");
        fs::create_symlink(test_build_path("qvtagdef"), inst.root + "/bin/qvtagdef");
        for (const char* v :
             {"QV_TAGDEF_SCRIPT", "QV_TAGDEF_TRACE", "QV_TAGDEF_FAIL", "QV_TAGDEF_ANSWER"})
            unsetenv(v);
        setenv("QV_TAGDEF_TRACE", trace.path().c_str(), 1);
        // Under the address sanitizer the servers (Qt programs) would end
        // with the leak checker's status for the font configuration's
        // caches, which the editor takes for a failed server.  Read by the
        // children only: this process has read its options already.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        before_start();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(start(inst, {"-Nshared"}), 0);
        ASSERT_EQ(ac_title_count(), 2);
        ASSERT_EQ(tagdb_add_tag(nullptr, "TANK", "ANALOG", "Tank level", "0", "SHARED", "", "0", "",
                                "", "", "SEED"),
                  0);
        ui.clear();
    }
    // Changes to the installation before the editor starts on it.
    virtual void before_start() {}

    void TearDown() override {
        for (const char* v :
             {"QV_TAGDEF_SCRIPT", "QV_TAGDEF_TRACE", "QV_TAGDEF_FAIL", "QV_TAGDEF_ANSWER"})
            unsetenv(v);
        EdFixture::TearDown();
    }

    // A string array value.
    static QJsonValue strings(const QJsonArray& a = {}) {
        return QJsonObject{{"vt", TAGDEF_VT_ARRAY}, {"v", a}};
    }
    static QJsonValue i2(int n = 0) { return QJsonObject{{"vt", TAGDEF_VT_I2}, {"v", n}}; }
    static QJsonValue text(const char* t) { return QJsonObject{{"vt", TAGDEF_VT_BSTR}, {"v", t}}; }
    static QJsonArray array(const QJsonValue& v) { return v.toObject().value("v").toArray(); }
    // The error text of an answer, or "".
    static std::string error_of(const QJsonValue& v) {
        return v.toObject().value("vt").toInt() == TAGDEF_VT_BSTR
                   ? v.toObject().value("v").toString().toStdString()
                   : "";
    }

    // A list of requests for script().  Built by appending: a braced list
    // of one array would copy that array under some compilers instead of
    // holding it.
    static QJsonArray requests(std::initializer_list<QJsonArray> list) {
        QJsonArray out;
        for (const QJsonArray& r : list)
            out.append(r);
        return out;
    }
    // Plays a script through the stand-in server (QV_TAGDEF_SCRIPT).
    void script(const QJsonArray& requests, int hresult = 0) {
        const std::string path = trace.file("script.json");
        std::ofstream(path) << QJsonDocument(
                                   QJsonObject{{"requests", requests}, {"hresult", hresult}})
                                   .toJson()
                                   .toStdString();
        setenv("QV_TAGDEF_SCRIPT", path.c_str(), 1);
    }
    std::string trace_file(const char* name) {
        std::ifstream in(trace.file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The answers of the transcript, in order.
    QJsonArray answers() {
        QJsonArray out;
        for (const QJsonValue& e :
             QJsonDocument::fromJson(QByteArray::fromStdString(trace_file("transcript.json")))
                 .array())
            out.append(e.toObject().value("answer"));
        return out;
    }
    static bool tag_exists(const char* name) {
        TagRecord rec = {};
        return tagdb_read_tag(nullptr, name, &rec) == 0;
    }
    static TagRecord tag_of(const char* name) {
        TagRecord rec = {};
        tagdb_read_tag(nullptr, name, &rec);
        return rec;
    }
    // A new tag's record as the animation dialogs hand it over.
    static TagRecord fresh(const char* name) {
        TagRecord rec = {};
        std::snprintf(rec.name, sizeof rec.name, "%s", name);
        return rec;
    }
};
