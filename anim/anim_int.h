// anim_int: what the modules of anim/ share beyond their headers.
#pragma once

struct TableDesc;
struct FieldDesc;

// The field's text ("" without buffer).
const char* anim_text(const FieldDesc* field);

// Copies text into the field's buffer, cut to its width; nothing without
// buffer.
void anim_put_text(FieldDesc* field, const char* text);

// 1 for a stored field of the record (FieldClass FC_STORED, not the row
// GUID column).
int anim_is_stored(const FieldDesc* field);

// 1 for the tag kinds: TAG, EXPRESSION, REFTAG, DEFTAG, TAGNUM, TAGCHAR,
// TAGKEY, PTAG.
int anim_is_tag_kind(int type);

// Opens a CT that is not open (tagdb_open_table, application directory, no
// creation), keeping the record's texts.  0, or -1 when the open fails.
int anim_open_for_keys(TableDesc* table);

// Points the fields of a closed CT back into the block that
// anim_alloc_field_buffers carved for it (after the table layer's close
// cleared them); nothing for a CT without such a block or an open one.
void anim_rebind_field_buffers(TableDesc* table);

// The application directory (QVAPP) into out (size bytes); "" when unset.
char* anim_app_dir(char* out, int size);
