// The tag-definition server session: locks, the sink's lists, the server
// started over the automation link, its Define call and the final save.
#include "src/drafon/dialogs/tagdef.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "anim/sp.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/elock.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "platform/automation/link.h"
#include "src/drafon/dialogs/sed.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_tagedit.h"

namespace {

// Asks a lock question; true for Yes.
bool ask(const char* key) {
    // The box answers 0 for Yes; any other answer counts as a refusal and ends the start of the
    // session.
    return cdb_warning_box(msg_lookup(key)) == 0;
}

// Every domain name (DMNNAME), first row to the end or the first failure.
void list_domains(TagDefSink* s) {
    if (tagdb_first_domain(nullptr) != 0)
        return;
    // tagdb_first_domain has already placed the cursor on a row, so the name is read before the
    // step to the next one. A failed read ends the list but keeps the names gathered so far.
    do {
        char name[16] = "";
        if (tagdb_get_domain_attr(DOM_ATTR_NAME, name, sizeof name) != 0)
            break;
        s->domains.push_back(name);
    } while (tagdb_next_domain(nullptr) == 0);
}

// The list from tge_list_types is adjusted in place, by the field's key names and, for a template
// name, by the object's tags. The cap stops only the filling; tge_free_name_list still gets the
// list.
void list_new_tag(TagDefSink* s) {
    TgeName* types = nullptr;
    if (tge_list_types(&types) == 0) {
        if (s->field)
            tge_keep_key_names(&types, s->field->keys);
        if (sp_has_placeholder(s->name))
            ed_tagedit_object_tags(s->obj, &types);
        for (TgeName* t = types; t && s->types.size() < TAGDEF_TYPES_MAX; t = t->next)
            s->types.push_back(t->name);
        tge_free_name_list(&types);
    }
    list_domains(s);
}

// The request made here stays in the sink until tagdef_sink_end frees it. If it cannot be made,
// both lists stay empty, yet tagdef_sink_start still returns 0.
void list_existing_tag(TagDefSink* s) {
    if (ed_tagedit_run(s->name, ed_context, &s->request) != 0 || !s->request)
        return;
    const char* names[256] = {};
    int n = tge_allowed_domains(s->request, names, 256);
    // The index is held below the array size as well as below n. The array is used again for the
    // types, so the domains must be stored before the second call.
    for (int i = 0; i < n && i < 256; ++i)
        if (names[i])
            s->domains.push_back(names[i]);
    n = tge_allowed_types(s->request, names, 256);
    for (int i = 0; i < n && i < 256; ++i)
        if (names[i])
            s->types.push_back(names[i]);
}

// An unset variable is sent as null, one set to nothing as an empty string, so the server can tell
// the two apart.
QJsonValue env_or_null(const char* name) {
    const char* v = std::getenv(name);
    return v ? QJsonValue(QString::fromLocal8Bit(v)) : QJsonValue();
}

// The server started and greeted; null after the TAGDEFNOSRV box.
Link* start_server(void) {
    const std::string path = tagdef_server_path();
    std::string err;
    Link* link = link_spawn(path, {}, &err);
    if (link) {
        QJsonArray r;
        int rc = link_call(link, "link.hello", QJsonArray{"TagDefinitionServer"}, &r, nullptr,
                           LINK_TABLE_TIMEOUT);
        if (rc == LINK_OK && r.size() == 1 && r[0].toInt() == 1)
            return link;
        err = "no answer to the greeting";
        // The link's own error has to be read before link_close ends the link.
        if (!link_error(link).empty())
            err += ": " + link_error(link);
        link_close(link);
    }
    char text[1024];
    sp_format(text, sizeof text, "TAGDEFNOSRV", path.c_str(), err.c_str());
    cdb_error_box(text);
    return nullptr;
}

// The Define call: 0 for HRESULT 0, 1 for another success code, -1.
int define(Link* link, TagDefSink* sink) {
    // The server sends OnTagRequest back while the Define call is still waiting, so the handler
    // must be in place before the call, which has no time limit.
    link_on_request(link, [sink](const QString& method, const QJsonArray& params) {
        LinkReply reply;
        if (method != QLatin1String("OnTagRequest")) {
            reply.code = LINK_E_METHOD;
            reply.message = "unknown method";
            return reply;
        }
        if (params.size() != 3 || !params[0].isDouble() ||
            !(params[2].isString() || params[2].isNull())) {
            reply.code = LINK_E_PARAMS;
            reply.message = "OnTagRequest takes [code, value, name]";
            return reply;
        }
        const double code = params[0].toDouble();
        // The range is tested on the double, because converting one that an int cannot hold is
        // undefined. So -0.5 becomes -1 and not 0.
        const int c = code >= 0 && code < (double)TAGDEF_CODE_COUNT ? (int)code : -1;
        reply.result = QJsonArray{tagdef_request(sink, c, params[1], params[2].toString())};
        return reply;
    });
    const char* method = sp_has_placeholder(sink->name) ? "DefineTemplateTag" : "DefineTag";
    QJsonArray r;
    int rc = link_call(
        link, method,
        QJsonArray{env_or_null("QVROOT"), env_or_null("QVAPP"), QString::fromLocal8Bit(sink->name)},
        &r, nullptr, LINK_NO_TIMEOUT);
    // The handler holds a pointer to the caller's sink, so it is taken off once the call ends; the
    // link itself lives on until the session closes it.
    link_on_request(link, nullptr);
    if (rc != LINK_OK || r.size() != 1 || !r[0].isDouble())
        return -1;
    const double hr = r[0].toDouble();
    return hr < 0 ? -1 : hr == 0 ? 0 : 1;
}

} // namespace

// The request, the lists and the exclusive mark are reset before the first return, so
// tagdef_sink_end can follow a failed start too.
int tagdef_sink_start(TagDefSink* s, TagRecord* tag, const char* name, FieldDesc* field,
                      ObjRecord* obj, DrawingRecord* drawing, uint32_t flags) {
    s->flags = flags & (TAGDEF_NEW | TAGDEF_ADDED);
    s->drawing = drawing;
    s->field = field;
    s->obj = obj;
    s->tag = tag;
    s->request = nullptr;
    std::snprintf(s->name, sizeof s->name, "%s", name ? name : "");
    s->element[0] = s->record_key[0] = 0;
    s->domains.clear();
    s->types.clear();
    s->exclusive = false;
    if (sed_lib_first() || sed_anim_first()) {
        if (!ask("openlogic"))
            return -1;
    } else {
        int rc = elock_lock_exclusive(1);
        if (rc == ELOCK_OK) {
            // Set only for a full exclusive lock. After either question is answered Yes it stays
            // false, and tagdef_sink_end then leaves the exclusive lock alone.
            s->exclusive = true;
        } else if (rc == ELOCK_E_PARTIAL) {
            if (!ask("opendrw"))
                return -1;
        } else {
            cdb_error_box(elock_error_text(rc));
            return -1;
        }
    }
    if ((s->flags & TAGDEF_NEW) || sp_has_placeholder(s->name))
        list_new_tag(s);
    else
        list_existing_tag(s);
    return 0;
}

void tagdef_sink_end(TagDefSink* s) {
    if (s->request)
        ed_tagedit_free(&s->request);
    if (s->exclusive)
        elock_unlock_exclusive();
    s->exclusive = false;
    s->domains.clear();
    s->types.clear();
}

std::string tagdef_server_path(void) {
    const char* root = std::getenv("QVROOT");
    return std::string(root ? root : "") + "/bin/qvtagdef";
}

int tagdef_server_session(TagRecord* tag, const char* name, FieldDesc* field, ObjRecord* obj,
                          DrawingRecord* drawing, int flags) {
    if (!tag)
        return -1;
    int rc = elock_lock_shared();
    if (rc != ELOCK_OK) {
        cdb_error_box(elock_error_text(rc));
        return -1;
    }
    TagDefSink sink;
    int result = -1;
    if (tagdef_sink_start(&sink, tag, name, field, obj, drawing, (uint32_t)flags) == 0) {
        Link* link = start_server();
        if (link) {
            ed_busy_flag = 1;
            result = define(link, &sink);
            // Results 0 and 1 both save; -1 does not. A template is saved under its own name,
            // anything else under the tag record's name. The save must come before
            // sp_free_all_records.
            if (result >= 0)
                sp_save_all(sink.name[0] && sp_has_placeholder(sink.name) ? sink.name : tag->name,
                            drawing, obj);
            sp_free_all_records();
            tagdef_sink_end(&sink);
            ed_busy_flag = 0;
            elock_unlock_shared();
            link_close(link);
            return result;
        }
        sp_free_all_records();
    }
    tagdef_sink_end(&sink);
    elock_unlock_shared();
    return result;
}

int tagdef_run_server_session(TagRecord* tag, const char* name, FieldDesc* field, ObjRecord* obj,
                              DrawingRecord* drawing, int flags) {
    // QPointer turns null if the dialog is destroyed while the session runs, so the later test of
    // dlg keeps a dead widget from being used. A dialog that was disabled beforehand stays
    // disabled.
    QPointer<QWidget> dlg = ed_dlg_last_created();
    const bool was_enabled = dlg && dlg->isEnabled();
    if (dlg)
        dlg->setEnabled(false);
    int rc = tagdef_server_session(tag, name, field, obj, drawing, flags);
    if (dlg && was_enabled)
        dlg->setEnabled(true);
    return rc;
}
