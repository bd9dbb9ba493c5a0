// batch_host: the host hooks the batch utilities define alike.
//
// A batch utility is a console program without windows: it draws nothing,
// subscribes to nothing and talks to no real-time database, and it answers
// the library's questions so that the run goes on.  batch_host.cpp defines
// every hook of base/host.h in that way except the five each program
// defines itself in its host.cpp:
//   host_main          hands the arguments to the program's main function
//   host_program_kind  the program's kind
//   host_show_message, host_error_box  where its messages go
//   host_edit_tag      what a field check that would create a tag does
// A program that compiles it with BATCH_HOST_OWN_LOG defined (the tag edit
// utility) also defines host_message_box, host_report_error,
// host_tagedit_log, host_rt_read, host_rt_read_anim and host_rt_write.
#pragma once
