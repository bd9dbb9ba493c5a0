// sed_test_app: the QApplication the script editor's tests run in.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

inline void sed_test_app() {
    static int argc = 1;
    static char name[] = "test_scripteditor";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

// Runs the event loop until done() or ms have passed.
inline bool sed_test_spin(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
