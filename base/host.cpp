// host: the message-box tables shared by every program's box hooks, and the
// library's verbose switch.  The hooks themselves are defined by each program.
#include "base/host.h"

int lib_verbose = 0;

MsgBoxButtons mbox_buttons(int style) {
    switch (style & MBS_BUTTON_MASK) {
    case 1:
        return MBB_ABORT_RETRY_IGNORE;
    case 3:
    case 5:
        return MBB_OK_CANCEL;
    case 6:
        return MBB_RETRY_CANCEL;
    case 7:
        return MBB_YES_NO;
    case 8:
        return MBB_YES_NO_CANCEL;
    default:
        return MBB_OK;
    }
}

MsgBoxIcon mbox_icon(int style) {
    switch (style & MBS_ICON_MASK) {
    case MBS_ICON_EXCLAMATION:
        return MBI_EXCLAMATION;
    case MBS_ICON_STOP:
        return MBI_STOP;
    case MBS_ICON_QUESTION:
        return MBI_QUESTION;
    default:
        return MBI_INFORMATION;
    }
}

int mbox_map_answer(int answer) {
    switch (answer) {
    case MBA_OK:
    case MBA_YES:
    case MBA_ABORT:
        return MBR_OK;
    case MBA_CANCEL:
    case MBA_IGNORE:
    case MBA_NONE:
        return MBR_CANCEL;
    case MBA_NO:
        return MBR_NO;
    case MBA_RETRY:
        return MBR_RETRY;
    default:
        return answer;
    }
}

int mbox_style_of_kind(int kind) {
    int style;
    switch (kind & 0x0F) {
    case 0:
    case 1:
        style = MBK_OK;
        break;
    case 2:
        style = MBK_OK_CANCEL;
        break;
    case 3:
        style = MBK_RETRY_CANCEL;
        break;
    default:
        style = 0;
        break;
    }
    // The icon from bits 0xF0 (higher bits of the kind are flags of their
    // own and choose no icon).
    if ((kind & 0xF0) == 0x10)
        style |= MBS_ICON_QUESTION;
    else if ((kind & 0xF0) == 0x20)
        style |= MBS_ICON_EXCLAMATION;
    return style;
}

int mbox_result_of_styled(int styled) {
    switch (styled) {
    case MBR_OK:
        return 0;
    case MBR_CANCEL:
        return 1;
    case MBR_RETRY:
        return 3;
    default:
        return styled;
    }
}
