#include "setup/configdsn.h"

#include <dlfcn.h>
#include <odbcinst.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dsn_store.h"
#include "common/log.h"
#include "common/strings.h"
#include "core/connect.h"
#include "core/connstr.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/handles.h"
#include "platform/odbcinst.h"

namespace {

constexpr int kTextBuffer = 256;  // every entry and setting is read with at most 255 bytes
constexpr const char* kInvalidName =
    "DSN name cannot contain any of []{}(),;?*=!@\\ and cannot be \"ODBC Data Sources\"";

// Copies a text of at most 255 bytes into a 256-byte buffer.
void CopyText(char* buffer, const char* text) {
    size_t n = std::min(std::strlen(text), static_cast<size_t>(kTextBuffer - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Sets the current name from an attribute text and answers it; the lock is held for this alone.
std::string TakeCurrentDSN(const char* attributes, const char* callerName) {
    CurrentDSNLock lock;
    SetCurrentDSN(lock, attributes, -1, callerName);
    return CurrentDSN(lock);
}

bool IsDataSourceList(const char* name) { return AsciiEqualsIgnoreCase(name, kDataSourcesSection); }

// A name that can stand as a section of "ODBC.INI" and a key of its list of data sources.
bool IsValidDSNName(const char* name) {
    if (IsDataSourceList(name)) return false;
    for (const char* p = name; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || std::strchr(kInvalidDSNCharacters, *p) != nullptr) return false;
    }
    return true;
}

// The installer answers success when it deletes what is not there, so the data source is looked for
// first: a section of its own with keys in it, or an entry in the list of data sources.
bool DataSourceExists(const char* name) {
    if (IsDataSourceList(name)) return false;  // the list itself is no data source
    char found[kTextBuffer];
    found[0] = '\0';
    if (GetPrivateProfileText(name, nullptr, "", found, sizeof found, kOdbcIni) > 0) return true;
    found[0] = '\0';
    return GetPrivateProfileText(kDataSourcesSection, name, "", found, sizeof found, kOdbcIni) > 0;
}

int RemoveDSN(const char* attributes) {
    std::string name = TakeCurrentDSN(attributes, "ConfigDSN");
    if (name.empty()) {
        ErrorPopup("The DSN name is not defined in the connection string!");
        return FALSE;
    }
    bool exists = DataSourceExists(name.c_str());
    bool removed = false;
    if (exists) {
        // Both deletions are always made, so that neither half of the data source stays behind.
        int section = WritePrivateProfileText(name.c_str(), nullptr, nullptr, kOdbcIni);
        int entry = WritePrivateProfileText(kDataSourcesSection, name.c_str(), nullptr, kOdbcIni);
        removed = section != 0 && entry != 0;
    }
    if (removed) return TRUE;
    ErrorPopup("The DSN is not found, removal failed!");
    return FALSE;
}

// Reads an edit into a 256-byte buffer when its first line is not empty.
void ReadItem(DialogWindow* hDlg, int id, char* buffer) {
    buffer[0] = '\0';
    if (GetDlgItemLineLength(hDlg, id) > 0) GetDlgItemText(hDlg, id, buffer, kTextBuffer);
}

// True when the text is empty or made of white space only.
bool IsBlankText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsCSpace(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

// The checks of Save (with the name) and Test (without), each failure shown with its message. The
// password is taken as typed, but one of blanks alone counts as empty.
bool CheckEntries(const DSNDialogData& data, bool withName) {
    const char* message = nullptr;
    if (withName && data.name[0] == '\0') {
        message = "DSN name cannot be empty";
    } else if (data.server[0] == '\0') {
        message = "Server cannot be empty";
    } else if (data.uid[0] == '\0') {
        message = "Username cannot be empty";
    } else if (IsBlankText(data.pwd)) {
        message = "Password cannot be empty";
    } else if (withName && !IsValidDSNName(data.name)) {
        message = kInvalidName;
    }
    if (message == nullptr) return true;
    ShowMessage("%s", message);
    return false;
}

DSNDialogState* StateOf(DialogWindow* hDlg) { return reinterpret_cast<DSNDialogState*>(GetWindowUserData(hDlg)); }

intptr_t SaveDSN(DialogWindow* hDlg, uintptr_t wParam) {
    DSNDialogData data;
    if (!RetriveDlgData(hDlg, data)) return FALSE;
    if (!CheckEntries(data, true)) return FALSE;
    if (data.port == 0) data.port = 443;
    if (RunLoginTest(data) == -1) {
        ShowMessage("%s", kLoginFailed);
        return FALSE;
    }
    // A file that may not hold the password takes none of the settings.
    const std::string refusal = PrepareOdbcIniForPassword();
    if (!refusal.empty()) {
        PostInstallerError(ODBC_ERROR_WRITING_SYSINFO_FAILED, refusal.c_str());
        ShowMessage("%s", refusal.c_str());
        return FALSE;
    }

    // The write results are not checked: a setting that could not be written shows on the next use.
    char port[16];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(data.port));
    WriteDSNSetting(data.name, "SERVER", data.server, kOdbcIni);
    WriteDSNSetting(data.name, "PORT", port, kOdbcIni);
    WriteDSNSetting(data.name, "UID", data.uid, kOdbcIni);
    WriteDSNSetting(data.name, "PWD", data.pwd, kOdbcIni);

    // A new name registers the data source; a changed one moves it, dropping the old section and its
    // entry. The old name is the one this dialog was opened on.
    DSNDialogState* state = StateOf(hDlg);
    std::string opened;
    if (state != nullptr) {
        opened = state->openedName;
    } else {
        CurrentDSNLock lock;
        opened = CurrentDSN(lock);
    }
    if (!AsciiEqualsIgnoreCase(data.name, opened.c_str())) {
        WritePrivateProfileText(kDataSourcesSection, data.name, kDriverSection, kOdbcIni);
        if (!opened.empty()) {
            WritePrivateProfileText(opened.c_str(), nullptr, nullptr, kOdbcIni);
            WritePrivateProfileText(kDataSourcesSection, opened.c_str(), nullptr, kOdbcIni);
        }
    }
    {
        CurrentDSNLock lock;
        ReplaceCurrentDSN(lock, data.name);
    }
    if (state != nullptr) CopyText(state->openedName, data.name);

    std::string driver = SavedDriverPath();
    WriteDSNSetting(data.name, "Driver", driver.c_str(), kOdbcIni);
    ODBCLog(LOG_DEBUG, "Finish saving the configurations to ODBC INI");
    EndDialog(hDlg, static_cast<intptr_t>(wParam));
    return TRUE;
}

// The installer's attribute list read whole: "KEY=value" attributes separated by NULs, ended by an
// empty one. Keys lose the blanks around them; a value is the rest of its attribute as written.
std::vector<std::pair<std::string, std::string>> ReadAttributeList(const char* attributes) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const char* p = attributes; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        std::string_view attribute(p);
        size_t eq = attribute.find('=');
        std::string_view key = attribute.substr(0, eq);
        size_t first = key.find_first_not_of(" \t");
        size_t last = key.find_last_not_of(" \t");
        key = first == std::string_view::npos ? std::string_view() : key.substr(first, last + 1 - first);
        list.emplace_back(std::string(key), eq == std::string_view::npos ? std::string() : std::string(attribute.substr(eq + 1)));
    }
    return list;
}

// True when the attribute list holds more than the data-source name.
bool CarriesSettings(const std::vector<std::pair<std::string, std::string>>& list) {
    for (const auto& [key, value] : list) {
        if (!AsciiEqualsIgnoreCase(key.c_str(), "DSN")) return true;
    }
    return false;
}

// Fails a store without a form: the reason goes to the installer's caller and to the log.
int RefuseStore(unsigned int code, const std::string& reason) {
    PostInstallerError(code, reason.c_str());
    ErrorPopup("ConfigDSN: %s", reason.c_str());
    return FALSE;
}

// Stores a data source from the attribute list alone, as a script sets one up: DSN, SERVER, UID and PWD
// are required, PORT is 443 when absent; the values are trimmed like the form's entries, the password
// is kept exactly as given and stored encrypted. Nothing is written when an attribute is missing,
// given twice, holds a line break or is bad, or when the file may not hold the password; the
// installer error then says why. The login is not tested: a script may prepare a machine before the
// server can be reached.
int StoreDSNWithoutForm(const std::vector<std::pair<std::string, std::string>>& list) {
    struct Setting {
        const char* key;
        const char* missing;    // the form's message for an empty entry
        const char* lineBreak;  // the form's message for an entry that holds a line break
        SecretText value;
        bool given = false;
    } settings[] = {
        {"DSN", "DSN name cannot be empty", "DSN name cannot contain a line break", {}},
        {"SERVER", "Server cannot be empty", "Server cannot contain a line break", {}},
        {"UID", "Username cannot be empty", "Username cannot contain a line break", {}},
        {"PWD", "Password cannot be empty", "Password cannot contain a line break", {}},
        {"PORT", nullptr, "PORT cannot contain a line break", {}},
    };
    Setting& password = settings[3];
    for (const auto& [key, value] : list) {
        for (Setting& s : settings) {
            if (!AsciiEqualsIgnoreCase(key.c_str(), s.key)) continue;
            if (s.given) return RefuseStore(ODBC_ERROR_INVALID_KEYWORD_VALUE, std::string(s.key) + " is given more than once");
            s.given = true;
            if (HoldsLineBreak(value.c_str())) {
                return RefuseStore(&s == &settings[0] ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_KEYWORD_VALUE,
                                   s.lineBreak);
            }
            s.value.text = value;
            if (&s == &password) {
                if (IsBlankText(value.c_str())) s.value.text.clear();  // blanks alone are no password
            } else {
                TrimInPlace(s.value.text.data());
                s.value.text.resize(std::strlen(s.value.text.c_str()));
            }
        }
    }
    for (const Setting& s : settings) {
        if (s.missing != nullptr && s.value.text.empty()) {
            return RefuseStore(&s == &settings[0] ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_KEYWORD_VALUE, s.missing);
        }
    }
    const std::string& name = settings[0].value.text;
    if (name.size() > kMaxDSNLength || !IsValidDSNName(name.c_str())) return RefuseStore(ODBC_ERROR_INVALID_DSN, kInvalidName);
    std::string port = settings[4].given ? settings[4].value.text : "443";
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535) {
        return RefuseStore(ODBC_ERROR_INVALID_KEYWORD_VALUE, "PORT must be a number from 1 to 65535");
    }
    port = std::to_string(std::atoi(port.c_str()));
    const std::string refusal = PrepareOdbcIniForPassword();
    if (!refusal.empty()) return RefuseStore(ODBC_ERROR_WRITING_SYSINFO_FAILED, refusal);

    const std::string driver = SavedDriverPath();
    const char* section = name.c_str();
    const bool written = WriteDSNSetting(section, "SERVER", settings[1].value.text.c_str(), kOdbcIni) != 0 &&
                         WriteDSNSetting(section, "PORT", port.c_str(), kOdbcIni) != 0 &&
                         WriteDSNSetting(section, "UID", settings[2].value.text.c_str(), kOdbcIni) != 0 &&
                         WriteDSNSetting(section, "PWD", password.value.text.c_str(), kOdbcIni) != 0 &&
                         WriteDSNSetting(section, "Driver", driver.c_str(), kOdbcIni) != 0 &&
                         WritePrivateProfileText(kDataSourcesSection, section, kDriverSection, kOdbcIni) != 0;
    if (!written) return RefuseStore(ODBC_ERROR_WRITING_SYSINFO_FAILED, "The data source " + name + " could not be written");
    {
        CurrentDSNLock lock;
        ReplaceCurrentDSN(lock, section);
    }
    ODBCLog(LOG_INFO, "Stored the data source %s without a form", section);
    return TRUE;
}

intptr_t TestDSN(DialogWindow* hDlg) {
    DSNDialogData data;
    if (!RetriveDlgData(hDlg, data) || !CheckEntries(data, false)) {
        ODBCLog(LOG_INFO, "RetriveDlgData failed.");
        return FALSE;
    }
    if (RunLoginTest(data) == -1) {
        ShowMessage("%s", kLoginFailed);
        ShowMessage("Connection failed.");
        return FALSE;
    }
    ShowMessage("Connection succeeded.");
    return TRUE;
}

}  // namespace

DSNDialogData::~DSNDialogData() { WipeSecret(pwd, sizeof pwd); }

int ConfigureDSN(void* parent, uint16_t request, const char* driverDescription, const char* attributes) {
    try {
        if (LogEnabled(LOG_DEBUG)) {
            ODBCLog(LOG_DEBUG, "ConfigDSN %s is called %s, the fRequest is: %d",
                    driverDescription != nullptr ? driverDescription : "(null)",
                    MaskConnStrForLog(attributes, -1).c_str(), request);
        }
        if (request == kRemoveDsn) return RemoveDSN(attributes);
        // A null window means no dialog: attributes that carry the settings are stored as they are.
        if (parent == nullptr) {
            auto list = ReadAttributeList(attributes);
            int stored = CarriesSettings(list) ? StoreDSNWithoutForm(list) : -1;
            for (auto& attribute : list) WipeSecret(attribute.second);  // one of them is the password
            if (stored != -1) return stored;
        }

        DSNDialogState state;
        state.attributes = attributes;
        intptr_t result = DialogBoxParam(moduleHandle, IDD_DLGDSNCFG2, parent, DlgDSNCfg2Proc,
                                         reinterpret_cast<intptr_t>(&state));
        if (result == IDOK) {
            ODBCLog(LOG_INFO, "User click OK button on DSN config");
            return TRUE;
        }
        ODBCLog(LOG_INFO, "User click Cancel button on DSN config");
        return FALSE;
    } catch (const std::exception& e) {
        ErrorPopup("ConfigDSN - unexpected failure: %s", e.what());
    } catch (...) {
        ErrorPopup("ConfigDSN - unexpected failure");
    }
    return FALSE;
}

int LoadODBCINIDataToDlgDSNCfg2(DialogWindow* hDlg, intptr_t lParam) {
    DSNDialogState* state = reinterpret_cast<DSNDialogState*>(lParam);
    std::string name = TakeCurrentDSN(state != nullptr ? state->attributes : nullptr, "DlgDSNCfg2Proc");
    if (state != nullptr) CopyText(state->openedName, name.c_str());
    SetWindowUserData(hDlg, lParam);
    if (hDlg == nullptr) {
        ErrorPopup("LoadODBCINIDataToDlgDSNCfg2 - Bad params: hDlg is NULL");
        return FALSE;
    }
    if (!SetDlgItemText(hDlg, IDC_DSN_NAME, name.c_str())) return FALSE;

    SecretBuffer value;  // holds the clear password last
    const char* section = name.c_str();
    ReadDSNSetting(section, "SERVER", "", value.text, sizeof value.text, kOdbcIni);
    if (!SetDlgItemText(hDlg, IDC_SERVER_HOST, value.text)) return FALSE;
    value.text[0] = '\0';
    ReadDSNSetting(section, "PORT", "443", value.text, sizeof value.text, kOdbcIni);
    int32_t port = AtoiInt32(value.text);
    if (port == 0) port = 443;
    if (!SetDlgItemInt(hDlg, IDC_PORT, static_cast<uint32_t>(port), false)) return FALSE;
    value.text[0] = '\0';
    ReadDSNSetting(section, "UID", "", value.text, sizeof value.text, kOdbcIni);
    if (!SetDlgItemText(hDlg, IDC_USERNAME, value.text)) return FALSE;
    value.text[0] = '\0';
    ReadDSNSetting(section, "PWD", "", value.text, sizeof value.text, kOdbcIni);
    if (!SetDlgItemText(hDlg, IDC_PASSWORD, value.text)) return FALSE;
    return TRUE;
}

bool RetriveDlgData(DialogWindow* hDlg, DSNDialogData& data) {
    ODBCLog(LOG_DEBUG, "Start retrieving the configs...");
    if (hDlg == nullptr) {
        ODBCLog(LOG_DEBUG, "RetriveDlgData - Bad params: hDlg is NULL");
        return false;
    }
    ReadItem(hDlg, IDC_DSN_NAME, data.name);
    ReadItem(hDlg, IDC_SERVER_HOST, data.server);
    ReadItem(hDlg, IDC_USERNAME, data.uid);
    ReadItem(hDlg, IDC_PASSWORD, data.pwd);
    data.port = GetDlgItemInt(hDlg, IDC_PORT, nullptr, false);
    TrimInPlace(data.name);
    TrimInPlace(data.server);
    TrimInPlace(data.uid);
    // The password is taken as typed: blanks around it are part of it.
    return true;
}

intptr_t DlgDSNCfg2Proc(DialogWindow* hDlg, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        if (message == WM_INITDIALOG) return LoadODBCINIDataToDlgDSNCfg2(hDlg, lParam);
        if (message != WM_COMMAND) return FALSE;
        switch (LowWord(wParam)) {
            case IDOK:
                return SaveDSN(hDlg, wParam);
            case IDC_TEST:
                return TestDSN(hDlg);
            case IDCANCEL:
                EndDialog(hDlg, static_cast<intptr_t>(wParam));
                return TRUE;
            default:
                return FALSE;
        }
    } catch (...) {
        ErrorPopup("DlgDSNCfg2Proc - unexpected failure");
        return FALSE;
    }
}

void TestConnRelease::operator()(Conn* conn) const {
    if (conn == nullptr) return;
    ClearDiagRows(conn->diag);
    if (conn->pwd != nullptr) WipeSecret(conn->pwd.get(), std::strlen(conn->pwd.get()));
    DisconnectConn(conn);
    delete conn;
}

TestConnPtr NewTestConn() {
    TestConnPtr conn(new Conn());
    for (NarrowText* text : {&conn->server, &conn->project, &conn->uid, &conn->pwd}) {
        std::memset(AllocNarrowBuffer(*text, kTextBuffer - 1).get(), 0, kTextBuffer);
    }
    return conn;
}

int RunLoginTest(const DSNDialogData& data) {
    TestConnPtr conn = NewTestConn();
    CopyText(conn->server.get(), data.server);
    CopyText(conn->uid.get(), data.uid);
    CopyText(conn->pwd.get(), data.pwd);
    conn->project[0] = '\0';
    conn->port = data.port == 0 ? 443 : static_cast<int32_t>(data.port);
    // The dictionary the login downloads goes with the test connection.
    return LoadMetadata(conn.get()) == -1 ? -1 : 0;
}

std::string InstalledLibraryPath() {
    const void* address = moduleHandle != nullptr ? moduleHandle : reinterpret_cast<const void*>(&InstalledLibraryPath);
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return "kv7odbc.so";
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) != nullptr) return resolved;
    return info.dli_fname;
}

std::string SavedDriverPath(const char* driverSection) {
    std::string installed = InstalledLibraryPath();
    // Paths on this system may run past 255 bytes; a cut path would name no library.
    char path[PATH_MAX];
    path[0] = '\0';
    ReadDSNSetting(driverSection, "Driver", installed.c_str(), path, sizeof path, kOdbcInstIni);
    return path;
}

KV7_EXPORT BOOL ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
    try {
        return ConfigureDSN(hwndParent, fRequest, lpszDriver, lpszAttributes);
    } catch (...) {
        return FALSE;
    }
}
