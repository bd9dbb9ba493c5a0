// osl_account: the log-on check against the machine's accounts.
//
// The check asks PAM (service "quarvane") to authenticate user with
// password and to allow the account, silently and refusing an empty
// password; PAM's prompts are answered with the password (echo off) and
// the user name (echo on), its information and error texts need no answer
// (answers made before a failure to allocate the rest are wiped and freed).
#pragma once

// 0 when the machine's accounts accept user with password; -1 when they
// refuse it, the user is unknown or PAM cannot be started.  Both texts must
// not be null.
int osl_account_logon(const char* user, const char* password);
