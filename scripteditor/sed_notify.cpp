// sed_notify: the notifier of the script editor.
#include "scripteditor/sed_notify.h"

#include "platform/automation/link.h"
#include "scripteditor/sed_app.h"

// Sends editor events as notifications on the session's link: both methods send only while the
// link is present and open, and return true only when link_notify gives LINK_OK; the free
// functions go through the application's notifier and drop the code without one.
bool CNotifyDataObject::Notify(int16_t code) {
    code_ = code;
    if (!link_ || !link_is_open(link_))
        return false;
    return link_notify(link_, "event", QJsonArray{code}) == LINK_OK;
}

bool CNotifyDataObject::NotifyModified(bool modified) {
    if (!link_ || !link_is_open(link_))
        return false;
    return link_notify(link_, "modified", QJsonArray{modified ? 1 : 0}) == LINK_OK;
}

CNotifyDataObject* sed_notifier() {
    CScrivaneEditorApp* app = CScrivaneEditorApp::instance();
    return app ? app->notifier() : nullptr;
}

void sed_notify(int16_t code) {
    if (CNotifyDataObject* n = sed_notifier())
        n->Notify(code);
}
