// tagdict: the command that shows the application's tag dictionary.
//
// The tag dictionary is a browser of the application's tags that belongs to
// an outside server ("qvtagdict" under $QVROOT/bin).  The editor starts it
// over a private automation link (platform/automation/link.h), tells it
// where the installation and the application lie, asks it to show itself
// and lets it go: the server stays up with its window after the channel is
// released, and the editor takes nothing back.
//
// Wire forms:
//   "link.hello" ["TagDictionaryServer"]                -> [1]
//   "SetDirectories" [root or null, application or null] -> []
//   "ShowDictionary" []                                  -> []
//
// Messages (catalogue "drafon", in the error box): TAGDICTNOSRV (path,
// cause) when the server cannot be started or does not answer the
// greeting; TAGDICTERR (cause) when one of the two calls fails.
#pragma once

struct EditorContext;

// Command 4115, Application / Tag Dictionary: starts the server, calls
// SetDirectories ($QVROOT and $QVAPP, null for one not set) and, when that
// succeeded, ShowDictionary, then releases the channel (link_release).
// Both arguments are ignored.  Returns 0 in every case.
int tagdict_cmd_tag_dictionary(EditorContext* ctx, int event);
