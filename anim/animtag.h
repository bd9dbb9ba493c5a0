// animtag: pending tag cross-reference changes.
#pragma once

// Queue an addition / a removal of a cross-reference (pairs cancel).  0, or
// -1 when memory runs out.
int animtag_queue_xref_add(const char* tag, const char* column, const char* ct_name,
                           const char* table_name, const char* row_id, const char* sub_row_id,
                           const char* domain, const char* task);
int animtag_queue_xref_delete(const char* tag, const char* column, const char* ct_name,
                              const char* table_name, const char* row_id,
                              const char* sub_row_id, const char* domain, const char* task);

// Commits (write 1) or discards (write 0) the pending changes of one table
// name of one domain.
int animtag_commit_xrefs(const char* domain, const char* table_name, int write);
