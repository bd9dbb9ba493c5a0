// tagdef: the graphics editor's sessions with the tag-definition server.
//
// The editor shows no tag dialog of its own: when a tag is defined or
// edited from an animation, template or tag field, host_edit_tag hands it
// to the tag-definition server ("qvtagdef" under $QVROOT/bin), started over
// a private automation link (platform/automation/link.h).  While its dialog
// is up the server reads and writes the tag's attributes and the
// configuration rows tied to the tag (SP records, anim/sp.h) through
// numbered requests ("OnTagRequest"); when its Define call returns, the
// editor saves the rows the requests changed.
//
// Everything runs on the user-interface thread: link_call waits in a nested
// loop without user input, so the editor's windows paint and the server's
// requests are served on this thread, one at a time.
//
// Wire forms (the server's side of the link):
//   calls to the server    "link.hello" ["TagDefinitionServer"] -> [1]
//                          "DefineTag" / "DefineTemplateTag"
//                              [root or null, application or null, name]
//                              -> [HRESULT]
//   requests to the editor "OnTagRequest" [code, value, name] -> [value]
// A value is {"vt":2,"v":n} (16-bit integer), {"vt":8,"v":text or null} or
// {"vt":8200,"v":[...]} (string array; a two-dimensional one as v[j][i],
// column j of record i).  Arrays the editor answers with are built and
// sized by the editor; every index of an array the server sends is bounded
// by what the request can use.  An error text comes back as vt 8.  A value
// of the wrong kind, or a code outside 0-18, comes back unchanged.
//
// Messages (catalogue "drafon"): openlogic, opendrw (lock questions),
// nomem, SPE_INVTAG (new dimensions, tag), TLENINV, TAGDEFNOSRV (path,
// cause), TAGCHGFAIL.
#pragma once

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct DrawingRecord;
struct FieldDesc;
struct Link;
struct ObjRecord;
struct TagChange;
struct TagRecord;

// Session flags (host_edit_tag's last argument).
constexpr uint32_t TAGDEF_NEW = 0x01;    // the tag is not in the tag database yet
constexpr uint32_t TAGDEF_ADDED = 0x100; // the session added the tag (request 15)

// VARIANT kinds on the link.
enum { TAGDEF_VT_I2 = 2, TAGDEF_VT_BSTR = 8, TAGDEF_VT_ARRAY = 8200 };

enum {
    TAGDEF_CODE_COUNT = 19, // request codes 0..18
    TAGDEF_NAME_MAX = 48,   // characters of the sink's tag name
    TAGDEF_TEXT_MAX = 16,   // characters of the element and record-key texts
    TAGDEF_ERROR_MAX = 255, // characters of an error text
    TAGDEF_TYPES_MAX = 10,  // type names offered for a new tag
    TAGDEF_ROWS_MAX = 4096, // records request 17 takes at most
};

// The event sink of one session.
struct TagDefSink {
    uint32_t flags = 0;                  // TAGDEF_NEW, TAGDEF_ADDED; other bits dropped
    DrawingRecord* drawing = nullptr;    // reference: the drawing for the final save
    FieldDesc* field = nullptr;          // reference: the name's field, or null
    ObjRecord* obj = nullptr;            // reference: the object using the tag, or null
    TagRecord* tag = nullptr;            // reference: the caller's record (request 15 replaces it)
    TagChange* request = nullptr;        // the tag edit request (existing plain tag), owned
    char name[TAGDEF_NAME_MAX + 1] = {}; // the tag name as typed
    char element[TAGDEF_TEXT_MAX + 1] = {};    // subscript text set by request 13
    char record_key[TAGDEF_TEXT_MAX + 1] = {}; // key text set by request 14
    std::vector<std::string> domains;          // domain names offered
    std::vector<std::string> types;            // type names offered
    bool exclusive = false;                    // the sink holds one level of the exclusive lock
};

// Sink start: the fields from the arguments, the lock question, the lists.
// With a script-editor session open the box "openlogic" asks and Yes goes
// on without the exclusive lock; otherwise one level of the exclusive lock
// is taken, and when other programs hold the application (-7) "opendrw"
// asks and Yes goes on without it.  Lists: for a new tag or a placeholder
// name every type (narrowed by the field's key list and the object's
// template fields, at most ten) and every domain; for an existing plain
// tag what every reference allows (ed_tagedit_run's request, kept).
// 0; -1 on a No, or another lock code after its error box (the sink is
// then ended already).
int tagdef_sink_start(TagDefSink* sink, TagRecord* tag, const char* name, FieldDesc* field,
                      ObjRecord* obj, DrawingRecord* drawing, uint32_t flags);
// Sink end: the request freed, the exclusive level released, the lists
// emptied.  Safe to call twice.
void tagdef_sink_end(TagDefSink* sink);

// One request: the new value (the value itself when the code or its kind
// does not fit).
QJsonValue tagdef_request(TagDefSink* sink, int code, const QJsonValue& value, const QString& name);

// The server program: $QVROOT/bin/qvtagdef (an empty root gives
// "/bin/qvtagdef", which then does not start).
std::string tagdef_server_path(void);

// The session (its steps in this order): the shared lock (failure: its
// error box, -1); the sink start (-1); the server started and greeted
// (failure: "TAGDEFNOSRV" with the path and the cause, -1); the busy flag;
// DefineTemplateTag for a placeholder name, else DefineTag, without time
// limit: HRESULT 0 gives 0, another non-negative 1, a negative one, an
// error reply or the end of the channel -1; on 0 and 1 every loaded record
// is saved (sp_save_all); the records are freed; the sink ended; the busy
// flag cleared; the shared lock released; the server closed.
int tagdef_server_session(TagRecord* tag, const char* name, FieldDesc* field, ObjRecord* obj,
                          DrawingRecord* drawing, int flags);
// host_edit_tag's body: the dialog created last is disabled while the
// session runs.  The session's result.
int tagdef_run_server_session(TagRecord* tag, const char* name, FieldDesc* field, ObjRecord* obj,
                              DrawingRecord* drawing, int flags);
