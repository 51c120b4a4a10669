/*
 * Builds a private folder of installer files while the program starts and points ODBCSYSINI and
 * ODBCINI at it, then offers the helpers tests use around that folder: reading a file whole,
 * storing a data source's settings through WriteDSNSetting, and OtherOdbcIni, which moves ODBCINI
 * to a separate folder for one test and puts it back. The folder object is a namespace-scope
 * const, so it is built before main and before any installer call, and its destructor removes the
 * folder when the process ends.
 */
#include "private_odbc_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/dsn_store.h"

namespace {

struct PrivateOdbcFiles {
    std::string dir;
    PrivateOdbcFiles() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array
        // rather than a string literal.
        char path[] = "/tmp/kv7odbc-ini-XXXXXX";
        if (::mkdtemp(path) == nullptr) std::abort();
        dir = path;
        // Each ofstream is a temporary that closes when its statement ends, so both files exist on
        // disk before the variables point at them.
        std::ofstream(dir + "/odbcinst.ini") << "[Kestrova ODBC Driver]\nDriver = /nonexistent/kv7odbc.so\n";
        std::ofstream(dir + "/odbc.ini");
        ::setenv("ODBCSYSINI", dir.c_str(), 1);
        ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    }
    ~PrivateOdbcFiles() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// Built while the program starts, before any test and so before the first installer call.
const PrivateOdbcFiles files;

}  // namespace

const std::string& PrivateOdbcDir() { return files.dir; }

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void StoreDataSource(const std::string& name, const char* server, const char* port, const char* uid,
                     const char* pwd) {
    const std::pair<const char*, const char*> settings[] = {
        {"SERVER", server}, {"PORT", port}, {"UID", uid}, {"PWD", pwd}};
    for (const auto& [key, value] : settings) {
        if (value != nullptr) {
            // A zero result fails the test; the streamed name and key tell which write failed.
            EXPECT_NE(WriteDSNSetting(name.c_str(), key, value, kOdbcIni), 0) << name << " " << key;
        }
    }
}

OtherOdbcIni::OtherOdbcIni() : saved(std::getenv("ODBCINI")) {
    char folder[] = "/tmp/kv7other-ini-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    dir = folder;
    path = dir + "/odbc.ini";
    ::setenv("ODBCINI", path.c_str(), 1);
}

OtherOdbcIni::~OtherOdbcIni() {
    ::setenv("ODBCINI", saved.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// The owner is also passed as the group to chown.
bool OtherOdbcIni::Create(mode_t mode, uid_t owner) {
    std::ofstream(path) << "[Kept]\nUID=u\n";
    if (::chmod(path.c_str(), mode) != 0) return false;
    // When the owner is the effective user, chown is skipped, so the test needs no special rights
    // for its own files.
    return owner == ::geteuid() || ::chown(path.c_str(), owner, owner) == 0;
}
