/*
 * Moves a connection's server, port, user id and password between the dialog's controls and a
 * Conn, and logs in with them through LoadMetadata. WM_INITDIALOG stores the Conn as the window's
 * user data and fills the controls from it; each later command reads the Conn back from there, so
 * that message must come first. Test reads the controls into the Conn before logging in. OK logs
 * in with what the Conn already holds and closes the dialog only when the login succeeds.
 */
#include "core/connect_dialog.h"

#include <cstdint>

#include "common/dsn_store.h"
#include "common/log.h"
#include "core/connect.h"
#include "core/connstr.h"
#include "core/handles.h"
#include "platform/messagebox.h"

int PutDataToDlgDSNCfg1(DialogWindow* hDlg, Conn* conn) {
    if (hDlg == nullptr || conn == nullptr) {
        ErrorPopup("PutDataToDlgDSNCfg1 - Bad params");
        return FALSE;
    }
    auto text = [](const NarrowText& t) { return t != nullptr ? t.get() : ""; };
    if (!SetDlgItemText(hDlg, IDC_SERVER_HOST, text(conn->server))) return FALSE;
    // A port of 0 is shown as 443, so an unset port shows 443 and is stored as 443 when read back.
    if (!SetDlgItemInt(hDlg, IDC_PORT, static_cast<uint32_t>(conn->port == 0 ? 443 : conn->port), false)) return FALSE;
    if (!SetDlgItemText(hDlg, IDC_USERNAME, text(conn->uid))) return FALSE;
    if (!SetDlgItemText(hDlg, IDC_PASSWORD, text(conn->pwd))) return FALSE;
    return TRUE;
}

int GetDataFromDlgDSNCfg1(DialogWindow* hDlg, Conn* conn) {
    if (hDlg == nullptr || conn == nullptr) {
        ErrorPopup("GetDataFromDlgDSNCfg1 - Bad params");
        return 1;
    }
    SecretBuffer value;
    // A refused property is shown in a message box: the dialog has a window to show it over.
    auto store = [&](int property, const void* given) {
        if (SetConnProperty(conn, property, given) == 0) return 0;
        ShowMessage("%s", ConnPropertyRefusal(property));
        return 1;
    };
    // An empty control passes no value: the property keeps what it held and is only checked.
    auto textProperty = [&](int item, int property) {
        // Cleared first so that a control yielding no text counts as empty and passes null,
        // keeping the stored value.
        value.text[0] = '\0';
        GetDlgItemText(hDlg, item, value.text, sizeof value.text);
        return store(property, value.text[0] != '\0' ? value.text : nullptr);
    };
    if (textProperty(IDC_SERVER_HOST, kPropServer) != 0) return 1;
    // The number is stored as read; a 0 is refused with "ServerPort cannot be 0".
    int32_t port = static_cast<int32_t>(GetDlgItemInt(hDlg, IDC_PORT, nullptr, false));
    if (store(kPropPort, &port) != 0) return 1;
    if (textProperty(IDC_USERNAME, kPropUid) != 0) return 1;
    if (textProperty(IDC_PASSWORD, kPropPwd) != 0) return 1;
    return 0;
}

intptr_t DlgDSNCfg1Proc(DialogWindow* hDlg, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        if (message == WM_INITDIALOG) {
            // Stored before the fill so that every later WM_COMMAND finds the same Conn.
            SetWindowUserData(hDlg, lParam);
            PutDataToDlgDSNCfg1(hDlg, reinterpret_cast<Conn*>(lParam));
            return TRUE;
        }
        if (message != WM_COMMAND) return FALSE;
        Conn* conn = reinterpret_cast<Conn*>(GetWindowUserData(hDlg));
        switch (LowWord(wParam)) {
            case IDC_CONN_TEST:
                // A refused property stops the test before any login; its reason has already been
                // shown.
                if (GetDataFromDlgDSNCfg1(hDlg, conn) != 0) return FALSE;
                if (LoadMetadata(conn) == 0) return TRUE;
                ShowMessage("%s", kLoginFailed);
                return FALSE;
            case IDOK:
                if (conn == nullptr) {
                    ErrorPopup("GetDataFromDlgDSNCfg1 - Bad params");
                    return FALSE;
                }
                // The project is given an empty text before the login.
                SetConnProperty(conn, kPropProject, "");
                if (LoadMetadata(conn) == 0) {
                    EndDialog(hDlg, static_cast<intptr_t>(wParam));
                    return TRUE;
                }
                ShowMessage("Something went wrong with your selected project");
                return FALSE;
            case IDCANCEL:
                EndDialog(hDlg, static_cast<intptr_t>(wParam));
                return TRUE;
            default:
                return FALSE;
        }
    } catch (...) {
        // Nothing thrown inside leaves the procedure; the message counts as unhandled.
        ErrorPopup("DlgDSNCfg1Proc - unexpected failure");
        return FALSE;
    }
}

