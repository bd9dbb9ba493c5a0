// elockprobe: another program of the application, for tests of the edit
// lock between processes.
//
//   elockprobe APP                 tries the exclusive lock once and prints
//                                  its code ("exclusive N"), then releases it
//   elockprobe APP hold READY GO   takes the exclusive lock, creates the file
//                                  READY, waits (up to 60 s) until the file GO
//                                  exists, then releases the lock
// Exit status 0, or 1 for a usage error, an edit lock that does not open or
// a lock that cannot be held.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cfgdb/elock.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 5 && std::strcmp(argv[2], "hold") == 0)) {
        std::fprintf(stderr, "usage: elockprobe APP [hold READY GO]\n");
        return 1;
    }
    int rc = elock_open(argv[1]);
    if (rc != ELOCK_OK) {
        std::fprintf(stderr, "elockprobe: the edit lock of %s does not open (%d)\n", argv[1], rc);
        return 1;
    }
    rc = elock_lock_exclusive(0);
    std::printf("exclusive %d\n", rc);
    std::fflush(stdout);
    if (argc == 5) {
        if (rc != ELOCK_OK) {
            elock_close();
            return 1;
        }
        if (FILE* f = std::fopen(argv[3], "w"))
            std::fclose(f);
        for (int i = 0; i < 600 && access(argv[4], F_OK) != 0; ++i)
            usleep(100000);
    }
    if (rc == ELOCK_OK)
        elock_unlock_exclusive();
    elock_close();
    return 0;
}
