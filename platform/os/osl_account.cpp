// osl_account: the log-on check against the machine's accounts (PAM).
#include "platform/os/osl_account.h"

#include <cstdlib>
#include <cstring>
#include <string.h>

#include <security/pam_appl.h>

namespace {

constexpr const char* kPamService = "quarvane";

// Borrows the caller's two strings; it sits on osl_account_logon's stack, which outlives the PAM
// handle that points to it.
struct PamCredentials {
    const char* user;
    const char* password;
};

// PAM calls this back from inside the calls made by osl_account_logon, with data pointing to its
// cred. On success the array and its strings pass to PAM, which releases them with free, so they
// must come from malloc's family.
int pam_conversation(int count, const struct pam_message** messages, struct pam_response** out,
                     void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) {
        return PAM_CONV_ERR;
    }
    const PamCredentials* cred = static_cast<const PamCredentials*>(data);
    // Zeroed memory leaves resp null for messages that get no answer, which the clean-up loop
    // below relies on.
    pam_response* replies =
        static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (replies == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; i++) {
        const char* answer = nullptr;
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answer = cred->password;
            break;
        case PAM_PROMPT_ECHO_ON:
            answer = cred->user;
            break;
        default:
            continue; // information and error texts need no answer
        }
        replies[i].resp = strdup(answer);
        if (replies[i].resp == nullptr) {
            // Entry i holds no string, so only earlier ones are wiped: a failure at i = 2 clears
            // replies 0 and 1.
            for (int j = 0; j < i; j++) {
                if (replies[j].resp != nullptr) {
                    explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
                    std::free(replies[j].resp);
                }
            }
            std::free(replies);
            return PAM_BUF_ERR;
        }
    }
    *out = replies;
    return PAM_SUCCESS;
}

} // namespace

int osl_account_logon(const char* user, const char* password) {
    PamCredentials cred = {user, password};
    struct pam_conv conv = {pam_conversation, &cred};
    pam_handle_t* handle = nullptr;
    int rc = pam_start(kPamService, user, &conv, &handle);
    if (rc != PAM_SUCCESS) {
        return -1;
    }
    rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) {
        // A correct password is not enough: an expired account, for instance, is refused here.
        rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    }
    // Runs after success and refusal alike, handing the last result to the modules' clean-up.
    pam_end(handle, rc);
    return rc == PAM_SUCCESS ? 0 : -1;
}
