// ac_keys: hangs key-file value lists on field descriptors.
//
// A key-typed field names a key file (and a tag-or-constant field a second
// one); base/key.h loads and caches the files.  This adapter finds each
// file along the AC parser's application directory (ac_get_app_dir), else
// along QVROOT, and points the field's key values reference at the first
// entry of the cached list.
#pragma once

struct FieldDesc;

// Loads one key file of a field.
//   field: the field descriptor
//   kind:  4 (ct_key): the key file (field->key_file -> field->keys);
//          any other value (the grammar passes 12, ct_tagkey): the second
//          key file (field->key_file2 -> field->keys2)
// A field without that file name is left alone.  A key file that cannot be
// found, read or held in memory leaves the reference unchanged: the field
// then simply has no list.  Returns 0 (-1 only for a null field).
int acp_load_keys(FieldDesc* field, int kind);
