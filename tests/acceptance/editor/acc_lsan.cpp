// The leak checker's suppressions for the system libraries Qt loads, once
// for the whole editor scenario program.
#include "tests/platform/gdi/lsan_qt.h"
