// Stores a data source through the driver's own settings writer, as the configuration dialog's Save
// does: write_dsn NAME SERVER PORT UID PWD. The password lands encrypted in "ODBC.INI".
#include <cstdio>

#include "common/dsn_store.h"


int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s NAME SERVER PORT UID PWD\n", argv[0]);
        return 2;
    }
    const char* name = argv[1];
    const struct {
        const char* key;
        const char* value;
    } settings[] = {{"Driver", kDriverSection}, {"SERVER", argv[2]}, {"PORT", argv[3]}, {"UID", argv[4]},
                    {"PWD", argv[5]}};
    for (const auto& s : settings) {
        if (!WriteDSNSetting(name, s.key, s.value, kOdbcIni)) {
            std::fprintf(stderr, "could not write %s of %s\n", s.key, name);
            return 1;
        }
    }
    if (!WriteDSNSetting("ODBC Data Sources", name, kDriverSection, kOdbcIni)) return 1;
    return 0;
}
