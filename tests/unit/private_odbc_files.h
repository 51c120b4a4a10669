// The installer reads ODBCSYSINI and ODBCINI once per process, so the unit tests point them at a
// private folder before any test runs: an odbcinst.ini with the driver's section and an empty
// odbc.ini, removed when the process ends.
#pragma once

#include <string>

// The folder that holds the test process's odbcinst.ini and odbc.ini.
const std::string& PrivateOdbcDir();

// The whole text of a file ("" when it cannot be read).
std::string FileText(const std::string& path);

// Stores a data source's settings through the driver's settings writer (the password encrypted); a
// null value leaves its key out. Fails the test when a write fails.
void StoreDataSource(const std::string& name, const char* server, const char* port, const char* uid, const char* pwd);
