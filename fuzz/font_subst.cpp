// Fuzz target of the font substitutes' values as the font list reads them
// ("face=family" or "face=family,charset" in the section FontSubstitutes
// of the settings file win.ini): the input is that section's body, the
// font list is built with it (the installed families through the window
// system, offscreen) and searched.  Nothing may crash, hang or leak; every
// face the list holds is a terminated name.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "graphics/font.h"
#include "platform/gui/gui.h"
#include "tests/support/testhost.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define FONT_FUZZ_LSAN 1
#endif
#endif

namespace {

// The settings directory in the scratch directory, and the window system.
bool prepare() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", fuzz_scratch_dir().c_str(), 1);
    mkdir((fuzz_scratch_dir() + "/quarvane").c_str(), 0700);
    // The window system and the font configuration keep what they set up
    // once for the whole run: not a leak of any input.
#ifdef FONT_FUZZ_LSAN
    __lsan_disable();
#endif
    bool ok = gui_init() == 0;
    const GdiFont* list = nullptr;
    gres_font_list(&list);
    gres_font_list_free();
#ifdef FONT_FUZZ_LSAN
    __lsan_enable();
#endif
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const bool ready = prepare();
    (void)ready;
    static const std::string file = fuzz_scratch_dir() + "/quarvane/win.ini";
    std::string text = "[FontSubstitutes]\n";
    text.append(reinterpret_cast<const char*>(data), size);
    fuzz_save(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    gres_font_list_free();
    const GdiFont* list = nullptr;
    int n = gres_font_list(&list);
    for (int i = 0; i < n; i++)
        if (std::memchr(list[i].face, 0, sizeof list[i].face) == nullptr)
            std::abort(); // a face name runs past its field
    for (const char* face : {"Helv", "MS Sans Serif", "Courier", "System"})
        gres_find_font(face);
    gres_font_list_free();
    return 0;
}
