#include "platform/odbcinst.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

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
