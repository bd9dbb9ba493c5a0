// ScrivaneEditor: the script editor the graphics editor starts and drives.
#include "base/osroot.h"
#include "scripteditor/sed_app.h"

int main(int argc, char** argv) {
    if (os_require_display("scrivaneeditor") != 0)
        return 1;
    os_settle_root();
    return sed_main(argc, argv);
}
