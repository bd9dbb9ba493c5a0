// Pictoship's entry: the arguments go through os_entry_main to host_main.
#include "base/entry.h"

int main(int argc, char** argv, char** envp) {
    return os_entry_main(argc, argv, envp);
}
