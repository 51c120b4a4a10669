#include "platform/odbcinst.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/file_descriptor.h"

namespace {
// The driver's own installer calls run one at a time: they are rare, and the installer reads and
// rewrites whole files.
std::mutex installerMutex;
}  // namespace

OdbcInstApi LoadOdbcInst(const char* libraryName) {
    OdbcInstApi api;
    if (libraryName == nullptr) return api;
    api.library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (api.library == nullptr) return api;
    api.getPrivateProfileString =
        reinterpret_cast<OdbcInstApi::GetProfileFn>(::dlsym(api.library, "SQLGetPrivateProfileString"));
    api.writePrivateProfileString =
        reinterpret_cast<OdbcInstApi::WriteProfileFn>(::dlsym(api.library, "SQLWritePrivateProfileString"));
    api.getConfigMode = reinterpret_cast<OdbcInstApi::GetConfigModeFn>(::dlsym(api.library, "SQLGetConfigMode"));
    api.postInstallerError = reinterpret_cast<OdbcInstApi::PostErrorFn>(::dlsym(api.library, "SQLPostInstallerError"));
    return api;
}

const OdbcInstApi& OdbcInst() {
    static const OdbcInstApi api = LoadOdbcInst(kOdbcInstLibrary);
    return api;
}

int GetPrivateProfileText(const OdbcInstApi& api, const char* section, const char* entry, const char* defaultValue,
                          char* buffer, int size, const char* file) {
    if (api.getPrivateProfileString == nullptr || buffer == nullptr || size <= 0) return 0;
    int count;
    {
        std::lock_guard<std::mutex> lock(installerMutex);
        count = api.getPrivateProfileString(section, entry, defaultValue, buffer, size, file);
    }
    // Hold the installer to what callers rely on: a terminated text and a count that stays inside it.
    buffer[size - 1] = '\0';
    if (count < 0) return 0;
    size_t placed = std::strlen(buffer);
    return static_cast<size_t>(count) > placed ? static_cast<int>(placed) : count;
}

int WritePrivateProfileText(const OdbcInstApi& api, const char* section, const char* entry, const char* value,
                            const char* file) {
    if (api.writePrivateProfileString == nullptr) return 0;
    std::lock_guard<std::mutex> lock(installerMutex);
    return api.writePrivateProfileString(section, entry, value, file);
}

int GetPrivateProfileText(const char* section, const char* entry, const char* defaultValue, char* buffer, int size,
                          const char* file) {
    return GetPrivateProfileText(OdbcInst(), section, entry, defaultValue, buffer, size, file);
}

int WritePrivateProfileText(const char* section, const char* entry, const char* value, const char* file) {
    return WritePrivateProfileText(OdbcInst(), section, entry, value, file);
}

int InstallerConfigMode() {
    const OdbcInstApi& api = OdbcInst();
    unsigned short mode = kConfigModeBoth;
    if (api.getConfigMode == nullptr || !api.getConfigMode(&mode)) return kConfigModeBoth;
    return mode;
}

std::string UserOdbcIniPath() {
    const char* named = std::getenv("ODBCINI");
    if (named != nullptr && named[0] != '\0') return named;
    std::string home = "/home";
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home + "/.odbc.ini";
}

std::string SystemOdbcIniPath() {
    const char* folder = std::getenv("ODBCSYSINI");
    return std::string(folder != nullptr && folder[0] != '\0' ? folder : "/etc") + "/odbc.ini";
}

namespace {

// Why a password must not go into a file of `folder`: the folder belongs to another user (not root),
// who can replace the file in it whatever its mode and whatever the sticky bit says; or other users
// can write the folder and it has no sticky bit, so any of them can replace the file (rename another
// over it). The empty text when the folder is safe or cannot be examined (opening the file then says
// why).
std::string FolderRefusal(const std::string& path, const std::string& file) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return file + " lies in the folder " + folder +
               ", which belongs to another user: that user can replace the file; a password is stored only in a "
               "folder of the user's own or of root";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0) return "";
    return file + " lies in the folder " + folder +
           ", which other users can write and which has no sticky bit: any of them can replace the file; a "
           "password is stored only in a file that only its owner can replace";
}

}  // namespace

std::string PrepareOdbcIniForPassword() {
    const bool system = InstallerConfigMode() == kConfigModeSystem;
    const std::string path = system ? SystemOdbcIniPath() : UserOdbcIniPath();
    const std::string file = "The data-source file " + path;
    if (std::string refusal = FolderRefusal(path, file); !refusal.empty()) return refusal;
    const int create = system ? 0 : O_CREAT;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | create, 0600));
    if (fd.fd == -1) {
        if (system && errno == ENOENT) return "";  // the installer creates it
        return file + " cannot be opened: " + std::strerror(errno);
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) return file + " cannot be examined: " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return file + " is not a regular file";
    if (st.st_uid != ::geteuid()) {
        return file + " belongs to another user: a password is stored only in a file of the user's own";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return file + " can be written by other users: a password is stored only in a file that only its owner can write";
    }
    if (!system && (st.st_mode & 07777) != 0600 && ::fchmod(fd.fd, 0600) != 0) {
        return file + " cannot be made owner-only: " + std::strerror(errno);
    }
    return "";
}

void PostInstallerError(unsigned int code, const char* message) {
    const OdbcInstApi& api = OdbcInst();
    if (api.postInstallerError == nullptr) return;
    std::lock_guard<std::mutex> lock(installerMutex);
    api.postInstallerError(code, message);
}
