// The installer reads ODBCSYSINI and ODBCINI once per process, so the unit tests point them at a
// private folder before any test runs: an odbcinst.ini with the driver's section and an empty
// odbc.ini, removed when the process ends.
#pragma once

#include <sys/types.h>

#include <string>

// The folder that holds the test process's odbcinst.ini and odbc.ini.
const std::string& PrivateOdbcDir();

// The whole text of a file ("" when it cannot be read).
std::string FileText(const std::string& path);

// Stores a data source's settings through the driver's settings writer (the password encrypted); a
// null value leaves its key out. Fails the test when a write fails.
void StoreDataSource(const std::string& name, const char* server, const char* port, const char* uid, const char* pwd);

// While it lives, ODBCINI names "odbc.ini" in a new folder of its own (not created), which the
// caller may create as another user's file or with any mode; the folder goes and ODBCINI is put
// back afterwards. The installer reads its files once, so a test hands this file only to code that
// refuses it before the installer would write.
struct OtherOdbcIni {
    std::string dir, path, saved;
    OtherOdbcIni();
    ~OtherOdbcIni();
    OtherOdbcIni(const OtherOdbcIni&) = delete;
    OtherOdbcIni& operator=(const OtherOdbcIni&) = delete;
    // Creates the file with a line of text, the mode and, when `owner` is not the test's own user,
    // that owner (only root can give a file away). False when that cannot be done.
    bool Create(mode_t mode, uid_t owner);
};

// The user id of "nobody", the owner of files that belong to another user.
constexpr uid_t kNobody = 65534;
