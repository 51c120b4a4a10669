// The ODBC installer's private-profile functions, reached at run time. unixODBC's libodbcinst.so.2 is
// loaded with dlopen at the first call (never linked), so the driver loads even where the installer
// library is absent; a missing library or function makes every call count as failed.
#pragma once

#include <string>

// Entry points of one installer library, or nulls when it or a function could not be found.
struct OdbcInstApi {
    using GetProfileFn = int (*)(const char* section, const char* entry, const char* defaultValue, char* buffer,
                                 int size, const char* file);
    using WriteProfileFn = int (*)(const char* section, const char* entry, const char* value, const char* file);
    using GetConfigModeFn = int (*)(unsigned short* mode);
    using PostErrorFn = short (*)(unsigned int code, const char* message);
    void* library = nullptr;
    GetProfileFn getPrivateProfileString = nullptr;
    WriteProfileFn writePrivateProfileString = nullptr;
    GetConfigModeFn getConfigMode = nullptr;
    PostErrorFn postInstallerError = nullptr;
};

// Name of the installer library that the driver loads.
constexpr const char* kOdbcInstLibrary = "libodbcinst.so.2";

// Loads the named library and looks up the two functions. The library stays loaded for the life of
// the process. A library that cannot be loaded gives an empty record.
OdbcInstApi LoadOdbcInst(const char* libraryName);

// The process-wide installer, loaded once at first use from kOdbcInstLibrary.
const OdbcInstApi& OdbcInst();

// SQLGetPrivateProfileString through `api`: the entry's value, or the default when the entry is
// absent, cut to size - 1 bytes and NUL-terminated in the buffer; the result is the number of bytes
// placed before the NUL (never negative, never more than size - 1). Without the function, or without
// a buffer of at least one byte, the result is 0 and the buffer is left as it was.
int GetPrivateProfileText(const OdbcInstApi& api, const char* section, const char* entry, const char* defaultValue,
                          char* buffer, int size, const char* file);
// SQLWritePrivateProfileString through `api`: a null value deletes the entry, a null entry the whole
// section. Non-zero for success; 0 when it failed or the function is missing.
int WritePrivateProfileText(const OdbcInstApi& api, const char* section, const char* entry, const char* value,
                            const char* file);

// The same two calls on the process-wide installer.
int GetPrivateProfileText(const char* section, const char* entry, const char* defaultValue, char* buffer, int size,
                          const char* file);
int WritePrivateProfileText(const char* section, const char* entry, const char* value, const char* file);

// The installer's configuration mode (odbcinst.h): which odbc.ini "ODBC.INI" names.
constexpr int kConfigModeBoth = 0;    // ODBC_BOTH_DSN: the user's file
constexpr int kConfigModeUser = 1;    // ODBC_USER_DSN
constexpr int kConfigModeSystem = 2;  // ODBC_SYSTEM_DSN: the system's file

// SQLGetConfigMode; kConfigModeBoth (the installer's default) when the function is missing.
int InstallerConfigMode();

// The user's own odbc.ini as the installer names it: $ODBCINI when set and not empty, else
// ".odbc.ini" in the user's home folder from the password database.
std::string UserOdbcIniPath();

// The system's odbc.ini as the installer names it: "odbc.ini" in $ODBCSYSINI when set and not empty,
// else in /etc.
std::string SystemOdbcIniPath();

// Before and after a password is stored into "ODBC.INI": the file that the installer's configuration
// mode names (the user's, or the system's) must be a regular file of this user that no other user
// can write, in a folder of this user or of root that no other user can write unless it has the sticky
// bit (there anyone could replace the file; the owner of a folder always can), for whoever can change it can point the data source elsewhere and whoever
// can read it can decrypt the password. The user's file is created owner-only (0600) when it is missing and made
// owner-only otherwise, so that the installer's rewrite keeps that mode; the system's file keeps its
// mode. The empty text when the password may be stored, otherwise why not (naming the file).
std::string PrepareOdbcIniForPassword();

// SQLPostInstallerError: an error that the installer's caller reads with SQLInstallerError.
void PostInstallerError(unsigned int code, const char* message);
