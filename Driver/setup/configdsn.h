// The setup entry point that the ODBC installer calls to add, configure or remove a data source of
// this driver, and the data-source configuration dialog behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/dsn_store.h"
#include "core/current_dsn.h"
#include "platform/dialog.h"

struct Conn;

// ConfigDSN's requests (odbcinst.h).
constexpr uint16_t kAddDsn = 1;     // ODBC_ADD_DSN
constexpr uint16_t kConfigDsn = 2;  // ODBC_CONFIG_DSN
constexpr uint16_t kRemoveDsn = 3;  // ODBC_REMOVE_DSN

// The section of "ODBC.INI" that lists the data sources, each with the name of its driver.
constexpr const char* kDataSourcesSection = "ODBC Data Sources";

// Characters that a data-source name may not hold (the installer's SQLValidDSN rule): they would
// change the structure of "ODBC.INI".
constexpr const char* kInvalidDSNCharacters = "[]{}(),;?*=!@\\";

// The work of ConfigDSN: removing needs no dialog; every other request shows the configuration
// dialog over `parent`. `attributes` is the installer's NUL-separated attribute list, of which only a
// first "DSN" attribute counts. TRUE (1) or FALSE (0). Never throws.
int ConfigureDSN(void* parent, uint16_t request, const char* driverDescription, const char* attributes);

// What the configuration dialog keeps with its window: the attribute list it was opened with, and the
// data source it was opened on, so that a rename moves that data source whatever another thread does
// with the current name in between.
struct DSNDialogState {
    const char* attributes = nullptr;
    char openedName[kMaxDSNLength + 1] = "";
};

// The configuration dialog's procedure. Its initialisation parameter is a DSNDialogState*.
intptr_t DlgDSNCfg2Proc(DialogWindow* hDlg, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Fills the dialog from the data source named by the state's attributes (WM_INITDIALOG): the name,
// then "SERVER", "PORT" (443 when absent or 0), "UID" and the clear "PWD". FALSE at the first control
// that cannot be set, or for a null window.
int LoadODBCINIDataToDlgDSNCfg2(DialogWindow* hDlg, intptr_t lParam);

// The entries of one button press: four texts of at most 255 bytes (the name, the server and the
// user id trimmed, the password as typed) and the port. The password is wiped when the record goes
// away.
struct DSNDialogData {
    char name[256] = "";
    char server[256] = "";
    char uid[256] = "";
    char pwd[256] = "";
    uint32_t port = 0;
    DSNDialogData() = default;
    DSNDialogData(const DSNDialogData&) = delete;
    DSNDialogData& operator=(const DSNDialogData&) = delete;
    ~DSNDialogData();
};

// Reads the controls into `data` (false for a null window).
bool RetriveDlgData(DialogWindow* hDlg, DSNDialogData& data);

// A connection record for one login test: the attribute defaults of SQLAllocConnect, no environment,
// port 0 and four 256-byte empty text buffers (server, project, user id, password) for the caller to
// fill. The deleter clears its diagnostics, wipes the password, disconnects and frees it.
struct TestConnRelease {
    void operator()(Conn* conn) const;
};
using TestConnPtr = std::unique_ptr<Conn, TestConnRelease>;
TestConnPtr NewTestConn();

// Logs in with the entries (port 0 counts as 443) on a test connection: 0 on success, -1 on failure.
int RunLoginTest(const DSNDialogData& data);

// The driver library to name in a saved data source: the "Driver" of the driver's section in
// "ODBCINST.INI", or this library's own file when that is missing.
std::string SavedDriverPath(const char* driverSection = kDriverSection);
// The file of the loaded library that holds this code ("kv7odbc.so" when it cannot be found).
std::string InstalledLibraryPath();
