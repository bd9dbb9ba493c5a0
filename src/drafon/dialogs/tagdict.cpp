// The tag dictionary command.
#include "src/drafon/dialogs/tagdict.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdlib>
#include <string>

#include "anim/sp.h"
#include "cfgdb/cdb_err.h"
#include "platform/automation/link.h"

namespace {

// Starts an outside server, greets it and makes two calls in strict order, all in one pass; the
// first step to fail shows one message and ends the command, closing the link if there is one.
constexpr int kCallMs = 10000; // the greeting and the two calls

QJsonValue env_or_null(const char* name) {
    const char* v = std::getenv(name);
    return v ? QJsonValue(QString::fromLocal8Bit(v)) : QJsonValue();
}

void show(const char* key, const std::string& a1, const std::string& a2) {
    char text[1024];
    // An empty second text is passed as null, which is how TAGDICTERR gets by with a single
    // argument.
    sp_format(text, sizeof text, key, a1.c_str(), a2.empty() ? nullptr : a2.c_str());
    cdb_error_box(text);
}

// Why a call failed.
std::string cause(Link* link, int rc, const QJsonObject& error) {
    // Only a remote error carries the server's own message. For other failures the text is made
    // from the code and whatever the link recorded, so this must run before link_close.
    if (rc == LINK_ERR_REMOTE)
        return error.value("message").toString().toLocal8Bit().toStdString();
    std::string why = rc == LINK_ERR_TIMEOUT ? "no answer" : "the server ended";
    if (!link_error(link).empty())
        why += ": " + link_error(link);
    return why;
}

} // namespace

int tagdict_cmd_tag_dictionary(EditorContext*, int) {
    const char* root = std::getenv("QVROOT");
    const std::string path = std::string(root ? root : "") + "/bin/qvtagdict";
    std::string err;
    Link* link = link_spawn(path, {}, &err);
    if (!link) {
        show("TAGDICTNOSRV", path, err);
        return 0;
    }
    QJsonArray r;
    QJsonObject e;
    int rc = link_call(link, "link.hello", QJsonArray{"TagDictionaryServer"}, &r, &e,
                       LINK_TABLE_TIMEOUT);
    // An answer other than [1] counts as a failure even when the call itself succeeded; cause has
    // nothing to report then, hence the fixed text.
    if (rc != LINK_OK || r.size() != 1 || r[0].toInt() != 1) {
        show("TAGDICTNOSRV", path,
             rc == LINK_OK ? "no answer to the greeting" : cause(link, rc, e));
        link_close(link);
        return 0;
    }
    rc = link_call(link, "SetDirectories", QJsonArray{env_or_null("QVROOT"), env_or_null("QVAPP")},
                   &r, &e, kCallMs);
    if (rc == LINK_OK)
        rc = link_call(link, "ShowDictionary", QJsonArray{}, &r, &e, kCallMs);
    if (rc != LINK_OK) {
        show("TAGDICTERR", cause(link, rc, e), "");
        link_close(link);
        return 0;
    }
    link_release(link);
    return 0;
}
