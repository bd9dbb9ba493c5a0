// The graphics editor Mimicraft: its entry hands over to host_main
// (src/drafon/shell/ed_main.h).
#include "base/entry.h"

int main(int argc, char** argv, char** envp) {
    return os_entry_main(argc, argv, envp);
}
