// server_window: what the automation-link stand-ins with a window share.
//
// Each server is started by another program as "<name> --ipc-fd=N" on the
// private channel it opened (platform/automation/link.h).  server_start
// checks the command line and the descriptor, makes the application object
// and opens the link; server_write_trace and server_keep_picture put a
// test's trace files in place whole (the one atomic replace, platform/os),
// so a reader never sees half a file.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QApplication;
class QWidget;
struct Link;

// What server_start made.
struct ServerStart {
    std::unique_ptr<QApplication> app; // the application object, or null
    Link* link = nullptr;              // the open channel, or null
    int exit_code = 0;                 // the program's status when link is null
};

// Reads --ipc-fd=N from the command line.  Without it: the usage line
// ("usage: <name> --ipc-fd=N  (started by <by>)") on standard output,
// exit code 0.  A descriptor that is no connected AF_UNIX stream socket, or
// a link that cannot be opened: a line on standard error, exit code 1.  With
// before_app set, it runs after the checks and before the application
// object is made; a non-zero result is the exit code.  Otherwise the
// application object and the link.
ServerStart server_start(int& argc, char** argv, const char* name, const char* by,
                         int (*before_app)() = nullptr);

// The value of an environment variable ("" when unset).
QString server_env(const char* name);

// Replaces the file name in directory dir with bytes, whole or not at all;
// nothing when dir is empty.  0, or -1 (the old file as it was, a line on
// standard error).
int server_write_trace(const QString& dir, const QString& name, const QByteArray& bytes);

// The picture of window as dir/window.png (PNG), through
// server_write_trace.  0; -1 when it cannot be encoded or written.
int server_keep_picture(const QString& dir, QWidget* window);
