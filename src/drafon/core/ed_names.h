// ed_names: the file names the editor accepts.  Pure functions of their
// arguments; no state.
#pragma once

// The file-name rule.  Null when acceptable, else the message key:
// INVFFIRSTCHAR (first character no letter), INVFCHAR (a character before
// the "." other than letters, digits, "_"), INVFLEN (more than 8 before the
// "."), INVFEXT (extension).  No extension, or a lone ".", is accepted.
// Mode 0: "g" or "gp" (any case); mode 1: only "gp"; mode 10: "tss".
const char* ed_check_file_name(const char* name, int mode);
// 1 when text is one plain path component (not empty, no '/' or '\\', not
// "." or ".."), else 0.
int ed_plain_file_name(const char* text);
