// link: the automation link between a program and a server program it starts.
//
// One link is one private channel: a connected AF_UNIX stream socket made by
// socketpair.  The client starts the server with link_spawn, which hands the
// child its end as descriptor 3 (the only descriptor it inherits besides
// 0..2) and appends "--ipc-fd=3" to its arguments; the server opens that
// descriptor with link_open_fd after checking it.  There is no socket path
// and no bus name, so no other process can reach either side.  The server
// ends when the channel reaches end of file, so a client that dies leaves no
// server behind.
//
// Messages are JSON-RPC 2.0 (requests with an "id", responses, notifications
// without an "id"), each framed as
//     Content-Length: N\r\n
//     \r\n
//     N bytes of UTF-8 JSON
// Header names are compared case-insensitively and header lines other than
// Content-Length are ignored; the header block is at most LINK_HEADER_MAX
// bytes and a body at most LINK_BODY_MAX.  A bad header closes the channel
// (the stream cannot be resynchronised); a bad body is answered with a
// JSON-RPC error and the channel goes on.
//
// A call by name is a request whose "params" are the input arguments and
// whose "result" are the output arguments, both arrays in call order (see
// link_scrivane_methods for the script editor's method table).
//
// Reading and writing never block: a QSocketNotifier (Qt Core) drives the
// descriptor, writes go through an outgoing queue with send(MSG_NOSIGNAL),
// so two large messages crossing never deadlock and a dead peer raises no
// SIGPIPE.  A link belongs to the thread that opened it, which must run a Qt
// event loop (a QCoreApplication or QApplication must exist).
//
// Order of delivery:
//  - a response ends the link_call waiting for its id; a response for no
//    waiting id (a reply that came after its timeout) is dropped;
//  - a request from the peer is served from the event loop, also while
//    link_call waits (it is answered before the call returns when it arrives
//    first); requests are served one at a time in arrival order;
//  - notifications are handed to the notification handler in arrival order,
//    from the event loop, never inside a read handler and never while a
//    link_call of this link waits: those that arrive during a call are
//    handed over after it returns;
//  - the closed handler runs once, after every notification that arrived
//    before the end;
//  - at most LINK_NOTES_MAX notifications wait to be handed over: a peer
//    that sends more (during one long call) is broken, and the channel is
//    closed with that cause rather than buffering without bound.
//
// A wait without a time limit ends as soon as the channel ends, and for a
// spawned server also when the server process has ended (checked twice a
// second: a descriptor inherited by another process could keep the channel
// open after its death).  A stopped server (SIGSTOP) is alive: the wait goes
// on, the waiting program keeps painting, and the answer is taken once the
// server goes on.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// ---- Results and error codes ----------------------------------------------

// Results of link_call and link_notify.
enum LinkResult {
    LINK_OK = 0,           // the peer answered with a result
    LINK_ERR_TIMEOUT = 1,  // no answer within the time limit (a later answer is dropped)
    LINK_ERR_CLOSED = 2,   // the channel is closed or reached its end
    LINK_ERR_REMOTE = 3,   // the peer answered with an error object
    LINK_ERR_PROTOCOL = 4, // the answer is not a result array or not a well-formed response
};

// JSON-RPC error codes used on the link.
enum {
    LINK_E_PARSE = -32700,   // the body is not valid UTF-8 JSON
    LINK_E_REQUEST = -32600, // the body is not a request, response or notification
    LINK_E_METHOD = -32601,  // unknown method (or a method this server does not serve)
    LINK_E_PARAMS = -32602,  // wrong number or kinds of arguments
};

// Framing limits.
constexpr size_t LINK_HEADER_MAX = 8192;         // header block with its blank line
constexpr size_t LINK_BODY_MAX = 64u << 20;      // body bytes
constexpr int LINK_NO_TIMEOUT = -1;              // link_call: wait until answer or end
constexpr size_t LINK_NOTES_MAX = 10000;         // notifications waiting, at most
constexpr int LINK_TABLE_TIMEOUT = -2;           // link_call: the method table's limit

// ---- Framing ----------------------------------------------------------------

enum LinkMessageKind {
    LINK_MSG_REQUEST,      // method, params, id
    LINK_MSG_NOTIFICATION, // method, params
    LINK_MSG_RESPONSE,     // id, and result or error (or malformed)
    LINK_MSG_INVALID,      // a body to answer with error_code (0: drop it unanswered)
};

// One decoded message.
struct LinkMessage {
    LinkMessageKind kind = LINK_MSG_INVALID; // what it is
    QJsonValue id;                           // request or response id; null when absent
    QString method;                          // request or notification: the method name
    QJsonArray params;                       // request or notification: the arguments
    QJsonValue result;                       // response: the result (undefined for an error)
    QJsonObject error;                       // response: the error object, when is_error
    bool is_error = false;                   // response: an error response
    bool malformed = false;                  // response: neither or both of result and error
    int error_code = 0;                      // invalid: the JSON-RPC code to answer, 0 none
    QString error_text;                      // invalid: why
};

// Bytes in, messages out.  Feeding the stream in any pieces gives the same
// messages as feeding it at once.
class LinkDecoder {
public:
    enum {
        LINK_DEC_NONE = 0,    // no complete message yet: feed more
        LINK_DEC_MESSAGE = 1, // *out holds the next message
        LINK_DEC_ERROR = -1,  // bad header: the channel must close (error() says why);
                              // every later call gives this too
    };
    // Appends n bytes of the stream.
    void feed(const char* data, size_t n);
    // Takes the next message out of what was fed.
    int next(LinkMessage* out);
    // Why the stream failed ("" while it has not).
    const std::string& error() const { return error_; }

private:
    int fail(const char* why);
    int parse_header(size_t header_len);
    std::string buf_;      // bytes fed and not yet taken
    size_t start_ = 0;     // offset of the first byte not taken
    size_t scanned_ = 0;   // header bytes already searched for the blank line
    long long body_ = -1;  // length of the body being waited for, -1 in a header
    std::string error_;    // why the stream failed
    std::vector<std::pair<QString, QJsonValue>> members_; // a body's members (next's scratch)
};

// The frame of one message (header and compact JSON body).
QByteArray link_encode(const QJsonObject& message);
// The three message forms, framed.  id is the request's id.
QByteArray link_encode_request(qint64 id, const QString& method, const QJsonArray& params);
QByteArray link_encode_notification(const QString& method, const QJsonArray& params);
QByteArray link_encode_result(const QJsonValue& id, const QJsonArray& result);
QByteArray link_encode_error(const QJsonValue& id, int code, const QString& message);

// ---- Method tables ------------------------------------------------------------

// Argument kinds, one character each, in call order:
//   's'  string; JSON string, or null for a NULL string (never "")
//   'h'  16-bit integer, range-checked
//   'l'  32-bit integer, range-checked
//   'S'  string array: JSON array of strings closed by one null element
//   'L'  32-bit integer array
// An output the server leaves untouched is null in the result (the caller
// then keeps its preset).
struct LinkMethod {
    int number;         // number in the client's table; -1 for link.hello
    const char* name;   // method name on the wire
    const char* in;     // kinds of the input arguments ("params")
    const char* out;    // kinds of the output arguments ("result")
    int timeout_ms;     // time limit of a call; 0 for none (modal UI in the server, or
                        // a script text of unbounded size: OpenScvEditor, GetScvEdtrTxt)
    bool served;        // false: in the table, but the server does not implement it
};

// The script editor's 31 methods, indexed by number (0 OpenScvEditor ..
// 29 EnableDialog as the client numbers them, then 30 ConfirmSaved, which
// clears the editor's modify flag when the text is unchanged since the last
// GetScvEdtrTxt); *count receives 31.
const LinkMethod* link_scrivane_methods(size_t* count);
// The entry of a method name (the 30 and "link.hello"), or null.
const LinkMethod* link_find_method(const QString& name);
// The time limit link_call uses for the name with LINK_TABLE_TIMEOUT: the
// entry's limit in milliseconds, LINK_NO_TIMEOUT for a method without one
// (modal methods, OpenScvEditor and GetScvEdtrTxt), 5000 for a name not in
// the table.
int link_method_timeout(const QString& name);
// Checks the params of a call.  Returns 0 when they fit, LINK_E_METHOD for
// a name not in the table or not served, LINK_E_PARAMS for a missing or
// extra argument or one of the wrong kind or out of range.  why (may be
// null) receives the reason.
int link_check_params(const QString& method, const QJsonArray& params, QString* why);
// Checks the result of a call the same way (each element may also be null).
// Returns 0, LINK_E_METHOD or LINK_E_PARAMS.
int link_check_result(const QString& method, const QJsonArray& result, QString* why);

// ---- Channels -----------------------------------------------------------------

struct Link; // one open channel

// The reply of a request handler: result (when code is 0) or an error.
struct LinkReply {
    QJsonArray result; // output arguments
    int code = 0;      // 0, or the JSON-RPC error code to answer with
    QString message;   // the error's message
};
using LinkRequestFn = std::function<LinkReply(const QString& method, const QJsonArray& params)>;
using LinkNotificationFn = std::function<void(const QString& method, const QJsonArray& params)>;
using LinkClosedFn = std::function<void()>;

// Checks that fd is a connected AF_UNIX stream socket.  Returns true, or
// false with the reason in *why (may be null).
bool link_check_fd(int fd, std::string* why);

// Starts program (a path, no search, no shell) with argv[0] = program, the
// arguments args and "--ipc-fd=3"; the child's end of a new socketpair is
// its descriptor 3 and every descriptor above 3 is closed in it; signal mask
// and the dispositions of SIGPIPE, SIGTERM, SIGINT and SIGCHLD are reset.
// Returns 0 with *fd (the caller's end, close-on-exec) and *pid, or -1 with
// the cause in *err.  Needs no Qt: link_spawn is this plus link_open_fd.
int link_spawn_process(const std::string& program, const std::vector<std::string>& args,
                       int* fd, pid_t* pid, std::string* err);
// link_spawn_process, then a link on the caller's end that owns the child
// (link_close waits for it).  Returns the link, or null with *err.
Link* link_spawn(const std::string& program, const std::vector<std::string>& args,
                 std::string* err);
// A link on fd, which it then owns (set close-on-exec).  Returns null with
// *err (the fd is left open) when fd is not a connected AF_UNIX stream socket.
Link* link_open_fd(int fd, std::string* err);
// Closes the channel (after sending what is queued, for at most 1 s), frees
// the link and, for a spawned link, waits up to 2 s for the child to end,
// then sends SIGTERM, waits 1 s more, sends SIGKILL and reaps it.  Returns
// the child's exit code, or -1 when it was ended by a signal or there is no
// child.  Waiting calls end with LINK_ERR_CLOSED.  Safe inside a handler of
// the same link (the memory is then freed from the event loop).
int link_close(Link* link);
// Closes the channel as link_close does but leaves the child running (a
// server that stays up with its own window): it is reaped from the event
// loop of the thread's application once it ends, so it leaves no zombie.
// Nothing for null.
void link_release(Link* link);
// The child's process id, 0 for a link made by link_open_fd.
pid_t link_pid(const Link* link);
// Whether the channel is still open (no end of file, no error, not closed).
bool link_is_open(const Link* link);
// Why the channel ended ("" while open or after a plain end of file).
std::string link_error(const Link* link);

// Sends a request and waits for its answer in a nested QEventLoop that
// excludes user input (windows keep painting; requests from the peer are
// served meanwhile).  timeout_ms: > 0 a limit, LINK_NO_TIMEOUT none,
// LINK_TABLE_TIMEOUT the method table's (link_method_timeout).  Returns
// LINK_OK with the result array in *result (may be null), LINK_ERR_REMOTE
// with the error object in *error (may be null), LINK_ERR_TIMEOUT,
// LINK_ERR_CLOSED (at once when the channel ends during the wait) or
// LINK_ERR_PROTOCOL.
int link_call(Link* link, const QString& method, const QJsonArray& params, QJsonArray* result,
              QJsonObject* error, int timeout_ms);
// Queues a notification.  Returns LINK_OK, or LINK_ERR_CLOSED (nothing is
// sent) once the channel is gone.
int link_notify(Link* link, const QString& method, const QJsonArray& params);
// Installs the handler of requests from the peer (without one every request
// is answered with LINK_E_METHOD).
void link_on_request(Link* link, LinkRequestFn fn);
// Installs the handler of notifications from the peer (without one they are
// dropped).
void link_on_notification(Link* link, LinkNotificationFn fn);
// Installs the handler called once when the channel ends by end of file, a
// bad header or a failed read or write (not by link_close).
void link_on_closed(Link* link, LinkClosedFn fn);
