// The graphics editor Mimicraft: its entry hands over to host_main
// (src/drafon/shell/ed_main.h).
#include "base/entry.h"
#include "base/osroot.h"

int main(int argc, char** argv, char** envp) {
    if (os_require_display("mimicraft") != 0)
        return 1;
    return os_entry_main(argc, argv, envp);
}
