// anim_hooks: the script layer's entries (see anim_hooks.h).
#include "anim/anim_hooks.h"

AnimScriptHooks anim_script_hooks = {nullptr};
