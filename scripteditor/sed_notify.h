// sed_notify: the notifier, by which the script editor tells the graphics
// editor what the user did.
//
// The notifier holds the last event code sent (-1 before the first) and
// sends each code as the notification {"method":"event","params":[code]} on
// the session's channel, in the order Notify is called.  The graphics
// editor's notification handler takes the place of an advise sink, and
// closing the channel takes the place of the final release.  Once the
// channel is gone (end of file, or detached when the program ends) Notify
// only stores the code and sends nothing.
//
// Event codes: 0 close, 10 validate, 11 export, 13 save, 15 library save
// as, 17 delete, 18 define tag event, 19 object properties, 21 event-menu
// pick, 22 tag-event name typed or chosen, 23 tag-event OK, 24 tag-event
// delete, 25 tag-event rename.
//
// Besides the codes the notifier reports each change of the text's modify
// flag (NotifyModified), so the graphics editor knows whether unsaved edits
// were lost when this program ends.
#pragma once

#include <cstdint>

struct Link;

class CNotifyDataObject {
public:
    // A notifier sending on link (may be null: nothing is sent).
    explicit CNotifyDataObject(Link* link) : link_(link) {}
    // Stores code and sends it.  Returns true when it was queued on the
    // channel, false when there is no open channel.
    bool Notify(int16_t code);
    // Sends the text's modify flag as {"method":"modified","params":[0|1]}.
    // Returns as Notify does; the event code is left alone.
    bool NotifyModified(bool modified);
    // The last code given to Notify, -1 before the first.
    int16_t code() const { return code_; }
    // Forgets the channel (it is being closed): later codes are not sent.
    void detach() { link_ = nullptr; }

private:
    Link* link_;         // the session's channel, null once detached
    int16_t code_ = -1;  // the current event code
};

// The program's notifier, null while there is none (nothing is sent then).
CNotifyDataObject* sed_notifier();
// Sends code through the program's notifier when there is one.
void sed_notify(int16_t code);
