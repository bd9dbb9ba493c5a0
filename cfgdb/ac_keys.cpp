// ac_keys: key-file lists of field descriptors.
#include "cfgdb/ac_keys.h"

#include "base/key.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"

// Loads the key file named for one field, choosing the slot by kind, and points the field at the
// list's first entry without copying; a missing name or list still returns 0.
int acp_load_keys(FieldDesc* field, int kind) {
    if (field == nullptr)
        return -1;
    const char* name = kind == ct_key ? field->key_file : field->key_file2;
    if (name == nullptr || *name == '\0')
        return 0;
    KeyList* list = acp_key_list_load(name, ac_get_app_dir());
    if (list == nullptr)
        return 0;
    if (kind == ct_key)
        field->keys = list->first;
    else
        field->keys2 = list->first;
    return 0;
}
