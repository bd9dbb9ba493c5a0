// The leak checker's suppressions for the system libraries Qt loads, once
// for the whole editor scenario program (no other source of it includes it).
#include "tests/platform/gdi/lsan_qt.h"
