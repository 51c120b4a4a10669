// The connection dialog: a form over a connection's server, port, user id and password, with Test
// and OK buttons that log in. The library carries it; no entry point shows it.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

struct Conn;

// The dialog's procedure; its initialisation parameter is the Conn.
intptr_t DlgDSNCfg1Proc(DialogWindow* hDlg, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Fills the dialog from the Conn (TRUE; FALSE at the first control that cannot be set).
int PutDataToDlgDSNCfg1(DialogWindow* hDlg, Conn* conn);
// Reads the dialog into the Conn's properties: 0 when all four were accepted, 1 otherwise.
int GetDataFromDlgDSNCfg1(DialogWindow* hDlg, Conn* conn);
