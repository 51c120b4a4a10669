// The driver's two dialog templates, kept as data: the connection dialog (resource 101) and the data
// source configuration dialog (resource 102). Ids, captions, texts, styles and geometry (in dialog
// units) are those of the original resource script; the dialog layer (platform/dialog.h) builds its
// window model from them.
#pragma once

#include <cstddef>
#include <cstdint>

// Resource ids of the templates.
constexpr int IDD_DLGDSNCFG1 = 101;  // "Kestrova ODBC Driver Connection"
constexpr int IDD_DLGDSNCFG2 = 102;  // "Kestrova ODBC Driver DSN Configuration"

// Control ids. Static texts carry no id of their own (-1).
constexpr int IDC_STATIC = -1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_DSN_NAME = 1000;
constexpr int IDC_SERVER_HOST = 1001;
constexpr int IDC_PORT = 1002;
constexpr int IDC_USERNAME = 1003;
constexpr int IDC_PASSWORD = 1004;
constexpr int IDC_TEST = 1005;        // Test button of the configuration dialog
constexpr int IDC_CONN_TEST = 1006;   // Test button of the connection dialog

// Window, dialog and control styles, with the values of the Windows headers.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_BORDER = 0x00800000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_GROUP = 0x00020000u;
constexpr uint32_t WS_TABSTOP = 0x00010000u;
constexpr uint32_t DS_SETFONT = 0x0040u;
constexpr uint32_t DS_MODALFRAME = 0x0080u;
constexpr uint32_t DS_CENTER = 0x0800u;
constexpr uint32_t SS_LEFT = 0x0000u;
constexpr uint32_t ES_PASSWORD = 0x0020u;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080u;
constexpr uint32_t ES_NUMBER = 0x2000u;
constexpr uint32_t BS_PUSHBUTTON = 0x0000u;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001u;

enum class ControlKind { Static, Edit, Button };

struct DialogControl {
    int id;
    ControlKind kind;
    const char* text;  // the static's or button's text ("&" marks a mnemonic); empty for an edit
    uint32_t style;
    int x, y, width, height;
};

struct DialogTemplate {
    int resourceId;
    const char* name;
    const char* caption;
    uint32_t style;
    const char* font;
    int pointSize;
    int width, height;
    const DialogControl* controls;  // in tab order, each static text before the edit it labels
    size_t controlCount;
};

// The template with this resource id, or null.
const DialogTemplate* FindDialogTemplate(int resourceId);
