// batch_host: the host hooks the batch utilities answer alike, where they
// differ from the neutral answers of base/host_neutral.h.
//
// A batch utility is a console program without windows: it draws nothing,
// subscribes to nothing and talks to no real-time database, and it answers
// the library's questions so that the run goes on.  Its host file (the
// program's host.cpp) includes this header, names its own hooks with
// HOST_OWN_<hook> and then includes base/host_neutral.h.  Every utility
// defines in its host.cpp:
//   host_main          hands the arguments to the program's main function
//   host_program_kind  the program's kind
//   host_show_message  where its messages go (host_message_box and
//                      host_error_box print through it unless named)
//   host_edit_tag      when a field check that would create a tag is to
//                      succeed (the neutral answer fails it)
// batch_host.cpp defines for all of them:
//   the import report (host_import_* but host_import_confirm_tags): each
//   entry printed as a message;
//   host_rt_read, host_rt_read_anim, host_rt_write: 0 without touching
//   anything.  The neutral answer is -1; the batch utilities have always
//   answered 0, and a script run in a batch utility relies on it: a tag
//   variable's read then gives the preset (zero) value instead of raising
//   the read failure (script/scr_tagvar.cpp).
// The tag edit utility compiles both files with BATCH_HOST_OWN_LOG defined:
// its reads and writes go to the kernel (utilities/tagedit/host.cpp), so
// batch_host.cpp leaves them out.
#pragma once

#define HOST_OWN_host_import_begin
#define HOST_OWN_host_import_note_tag
#define HOST_OWN_host_import_note_type
#define HOST_OWN_host_import_note_dim
#define HOST_OWN_host_import_note_length
#define HOST_OWN_host_import_note_detail
#define HOST_OWN_host_import_note_tvr
#ifndef BATCH_HOST_OWN_LOG
#define HOST_OWN_host_rt_read
#define HOST_OWN_host_rt_read_anim
#define HOST_OWN_host_rt_write
#endif
