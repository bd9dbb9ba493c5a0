// ScrivaneEditor: the script editor the graphics editor starts and drives.
#include "scripteditor/sed_app.h"

int main(int argc, char** argv) {
    return sed_main(argc, argv);
}
