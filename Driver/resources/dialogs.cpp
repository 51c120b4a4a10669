/*
 * Holds the two dialog layouts as constant tables and looks one up by resource id. Each template
 * carries its control array and that array's element count, taken from sizeof so it follows edits
 * to the list; the tables live for the whole program, so returned pointers stay valid.
 */
#include "resources/dialogs.h"

namespace {

// DS_SETFONT marks that the template names its own font and point size; DS_MODALFRAME and
// DS_CENTER give a modal box centred on screen.
constexpr uint32_t kDialogStyle = DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr uint32_t kLabel = SS_LEFT | WS_GROUP;
// ES_AUTOHSCROLL lets text run past the box's width; Port adds ES_NUMBER (digits only) and
// Password adds ES_PASSWORD (masked).
constexpr uint32_t kEdit = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr uint32_t kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr uint32_t kDefaultButton = BS_DEFPUSHBUTTON | WS_TABSTOP;

// No DSN name row here; its Test button is 1006, not 1005, so a command of 1005 comes only from
// the configuration dialog.
const DialogControl kConnectionControls[] = {
    {IDC_STATIC, ControlKind::Static, "Server Host", kLabel, 44, 15, 38, 8},
    {IDC_SERVER_HOST, ControlKind::Edit, "", kEdit, 91, 13, 110, 12},
    {IDC_STATIC, ControlKind::Static, "Port", kLabel, 68, 31, 14, 8},
    {IDC_PORT, ControlKind::Edit, "", kEdit | ES_NUMBER, 91, 30, 30, 12},
    {IDC_STATIC, ControlKind::Static, "Username", kLabel, 49, 47, 33, 8},
    {IDC_USERNAME, ControlKind::Edit, "", kEdit, 91, 46, 111, 12},
    {IDC_STATIC, ControlKind::Static, "Password", kLabel, 50, 66, 32, 8},
    {IDC_PASSWORD, ControlKind::Edit, "", kEdit | ES_PASSWORD, 91, 63, 111, 12},
    {IDC_CONN_TEST, ControlKind::Button, "Test", kButton, 49, 90, 50, 14},
    {IDOK, ControlKind::Button, "OK", kDefaultButton, 107, 90, 50, 14},
    {IDCANCEL, ControlKind::Button, "Cancel", kButton, 165, 90, 50, 14},
};

const DialogControl kConfigurationControls[] = {
    {IDC_STATIC, ControlKind::Static, "&DSN Name", kLabel, 60, 15, 37, 8},
    {IDC_DSN_NAME, ControlKind::Edit, "", kEdit, 104, 13, 102, 12},
    {IDC_STATIC, ControlKind::Static, "Server Host", kLabel, 59, 33, 38, 8},
    {IDC_SERVER_HOST, ControlKind::Edit, "", kEdit, 104, 30, 102, 12},
    {IDC_STATIC, ControlKind::Static, "Port", kLabel, 83, 49, 14, 8},
    {IDC_PORT, ControlKind::Edit, "", kEdit | ES_NUMBER, 104, 47, 48, 12},
    {IDC_STATIC, ControlKind::Static, "Username", kLabel, 64, 67, 33, 8},
    {IDC_USERNAME, ControlKind::Edit, "", kEdit, 104, 65, 102, 12},
    {IDC_STATIC, ControlKind::Static, "Password", kLabel, 65, 85, 32, 8},
    {IDC_PASSWORD, ControlKind::Edit, "", kEdit | ES_PASSWORD, 104, 83, 102, 12},
    {IDC_TEST, ControlKind::Button, "Test", kButton, 48, 110, 50, 14},
    {IDOK, ControlKind::Button, "Save", kDefaultButton, 107, 110, 50, 14},
    {IDCANCEL, ControlKind::Button, "Cancel", kButton, 166, 110, 50, 14},
};

const DialogTemplate kTemplates[] = {
    {IDD_DLGDSNCFG1, "DlgDSNCfg1", "Kestrova ODBC Driver Connection", kDialogStyle, "MS Sans Serif", 8, 265, 117,
     kConnectionControls, sizeof kConnectionControls / sizeof kConnectionControls[0]},
    {IDD_DLGDSNCFG2, "DlgDSNCfg2", "Kestrova ODBC Driver DSN Configuration", kDialogStyle, "MS Sans Serif", 8, 265,
     138, kConfigurationControls, sizeof kConfigurationControls / sizeof kConfigurationControls[0]},
};

}  // namespace

// Ids are unique, so the first match is the only one; any other id, such as 103, gives null.
const DialogTemplate* FindDialogTemplate(int resourceId) {
    for (const DialogTemplate& t : kTemplates) {
        if (t.resourceId == resourceId) return &t;
    }
    return nullptr;
}
