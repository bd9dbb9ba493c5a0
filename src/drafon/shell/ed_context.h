// ed_context: the editor's context record is the core's
// (src/drafon/core/ed_context.h).  This name stays for the files outside
// the editor's rooms that include it by its old place (the host file, the
// acceptance drivers, the benchmark) until they take the new one.
#pragma once

#include "src/drafon/core/ed_context.h"
