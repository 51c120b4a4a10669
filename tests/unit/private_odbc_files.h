// The installer reads ODBCSYSINI and ODBCINI once per process, so the unit tests point them at a
// private folder before any test runs: an odbcinst.ini with the driver's section and an empty
// odbc.ini, removed when the process ends.
#pragma once

#include <string>

// The folder that holds the test process's odbcinst.ini and odbc.ini.
const std::string& PrivateOdbcDir();
