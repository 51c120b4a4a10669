// One log file per process, opened when the library attaches.
#include "common/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/strings.h"
#include "platform/debugger.h"
#include "platform/file_descriptor.h"
#include "platform/messagebox.h"

int32_t logThreshold = LOG_ERROR;
int32_t logFile = -1;
int16_t logStartCount = 0;
void* moduleHandle = nullptr;

namespace {

constexpr size_t kPathBuffer = 256;  // every path the start builds stays below this many bytes
constexpr const char* kCaption = "Kestrova ODBC Driver";

const char* LevelTag(int level) {
    static const char* const tags[] = {"[DEBUG]", "[INFO ]", "[WARN ]", "[ERROR]", "[FATAL]"};
    return (level >= LOG_DEBUG && level <= LOG_FATAL) ? tags[level] : "";
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void WriteStamped(const char* prefix) {
    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char when[64];
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);  // the ctime form
    std::string line = std::string(prefix) + when + "\n";
    WriteAll(logFile, line.data(), line.size());
}

// Tells why the log stays off (the debugger output, so only when asked for).
void LogOff(const std::string& path, const char* why) {
    OutputDebugText(("Log off: " + path + " " + why + "\n").c_str());
}

// Appends "/name" to the folder path, makes sure the folder exists (created 0700), and opens it. The
// folder must be a real folder, not a link, owned by this user and not writable by group or others:
// anyone else who could put files into it could read the log or choose where it goes. Answers the
// open folder, or -1 when the start ends there.
int OpenLogFolder(std::string& path, const char* name) {
    path += '/';
    path += name;
    if (path.size() >= kPathBuffer) return -1;
    struct stat st;
    std::string text;
    if (::lstat(path.c_str(), &st) == 0) {
        text = std::string("Log folder ") + name + " already exist\n";
    } else if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno != EEXIST) {
            OutputDebugText((std::string("Failed to create log folder ") + name + "\n").c_str());
            return -1;
        }
        text = std::string("Log folder ") + name + " already exist, ? \n";
    }
    OutputDebugText(text.c_str());

    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd == -1) {
        bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        LogOff(path, link ? "is a link, not a real folder" : "is not a folder that can be opened");
        return -1;
    }
    if (::fstat(folder.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        LogOff(path, "is not a folder");
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        LogOff(path, "belongs to another user");
        return -1;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        LogOff(path, "may be written by group or others");
        return -1;
    }
    return folder.Release();
}

// A CR or LF inside a logged text is written as "\r" or "\n", so that no text can forge a line.
void AppendEscaped(std::string& line, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r') {
            line.append("\\r");
        } else if (*p == '\n') {
            line.append("\\n");
        } else {
            line.push_back(*p);
        }
    }
}

}  // namespace

std::string LogBaseFolder() {
    const char* programData = std::getenv("PROGRAMDATA");
    if (programData != nullptr && programData[0] != '\0') return programData;
    struct stat st;
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome != nullptr && stateHome[0] == '/' && ::stat(stateHome, &st) == 0 && S_ISDIR(st.st_mode)) {
        return stateHome;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/' && ::stat(home, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string local = std::string(home) + "/.local";
        std::string state = local + "/state";
        if ((::mkdir(local.c_str(), 0700) == 0 || errno == EEXIST) &&
            (::mkdir(state.c_str(), 0700) == 0 || errno == EEXIST) && ::stat(state.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            return state;
        }
    }
    return "/var/tmp";
}

void FormatLogText(char* buffer, const char* format, va_list args) {
    buffer[0] = '\0';
    if (format == nullptr) return;
    int n = std::vsnprintf(buffer, kLogTextMax + 1, format, args);
    if (n > kLogTextMax) std::memcpy(buffer + kLogTextMax - 3, "...", 4);
}

bool IsPlainFile(const char* path) {
    struct stat st;
    return path != nullptr && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

void ODBCLogStart() {
    OutputDebugText("ODBCLogStart is called\n");
    if (logFile != -1) {
        ++logStartCount;
        return;
    }
    OutputDebugText("Try to init the log file\n");
    std::string path = LogBaseFolder();
    if (path.size() >= kPathBuffer) return;  // never log into a cut path
    if (!path.empty() && path.back() == '/') path.pop_back();
    FileDescriptor kestrova(OpenLogFolder(path, "Kestrova"));
    if (kestrova.fd == -1) return;
    FileDescriptor folder(OpenLogFolder(path, "KestrovaODBCLogs"));
    if (folder.fd == -1) return;

    if (path.size() + 10 >= kPathBuffer) return;
    struct stat st;
    if ((::fstatat(folder.fd, "debug", &st, 0) == 0 && !S_ISDIR(st.st_mode)) ||
        (::fstatat(folder.fd, "debug.txt", &st, 0) == 0 && !S_ISDIR(st.st_mode))) {
        logThreshold = LOG_DEBUG;
        OutputDebugText("Debug mode is on");
    }

    OutputDebugText("Try to open log file\n");
    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d.%X", &local);
    for (char* p = stamp; *p; ++p) {
        if (*p == '.' || *p == ':') *p = '-';
    }
    std::string name = std::string("odbc-") + stamp + ".log";
    std::string file = path + "/" + name;
    if (file.size() >= kPathBuffer) return;
    OutputDebugText(file.c_str());

    // Opened inside the folder that was checked, so that nothing can swap the path in between.
    logFile = ::openat(folder.fd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    OutputDebugText("Finish to open log file\n");
    if (logFile == -1) {
        OutputDebugText("Open Log file failed.\n");
        ShowMessage("Log failed");
        return;
    }
    OutputDebugText("Open Log file succeed, logs are written to log file now.\n");
    WriteStamped("Log start: ");
    ++logStartCount;
}

void ODBCLogStop(int force) {
    if (logStartCount <= 0) return;
    --logStartCount;
    if (logFile != -1) ::fsync(logFile);
    if (logStartCount != 0 && force != 1) return;
    if (logFile == -1) return;
    WriteStamped("Log end: ");
    ::close(logFile);
    logFile = -1;
}

void ODBCLogLine(int level, const char* text) {
    if (level < logThreshold || logFile == -1) return;
    if (text == nullptr) text = "";
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    char head[64];
    int n = std::snprintf(head, sizeof head, "%s[%4d-%02d-%02d %02d:%02d:%02d.%03d]", LevelTag(level),
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    // One write per line, so that lines of concurrent calls never interleave.
    std::string line;
    line.reserve(static_cast<size_t>(n) + std::strlen(text) + 1);
    line.append(head, static_cast<size_t>(n));
    AppendEscaped(line, text);
    line.push_back('\n');
    WriteAll(logFile, line.data(), line.size());
}

void ODBCLog(int level, const char* format, ...) {
    if (level < logThreshold) return;
    char text[kLogTextMax + 1];
    va_list args;
    va_start(args, format);
    FormatLogText(text, format, args);
    va_end(args);
    ODBCLogLine(level, text);
}

void ODBCLogWide(int level, const char16_t* text) {
    if (level < logThreshold) return;
    if (text == nullptr) {
        ODBCLogLine(level, nullptr);
        return;
    }
    ODBCLogLine(level, NarrowString(std::u16string_view(text)).c_str());
}

void ErrorPopup(const char* format, ...) {
    char text[kLogTextMax + 1];
    va_list args;
    va_start(args, format);
    FormatLogText(text, format, args);
    va_end(args);
    ODBCLogLine(LOG_FATAL, text);
    ODBCLogLine(LOG_FATAL, "In Shipping mode, Skip popping up window...");
}

int ShowMessage(const char* format, ...) {
    char text[kLogTextMax + 1];
    va_list args;
    va_start(args, format);
    FormatLogText(text, format, args);
    va_end(args);
    return MessageBoxOk(kCaption, text);
}

void OnLibraryAttach(void* module, AttachEvent event) {
    if (event == AttachEvent::Process) {
        OutputDebugText("Process Attached\n");
        ODBCLogStart();
    } else {
        OutputDebugText("Thread Attached\n");
    }
    if (moduleHandle == nullptr) moduleHandle = module;
}

namespace {
// The library's attach: starts the log and keeps the library's own address as its module handle.
__attribute__((constructor)) void LibraryAttach() {
    OnLibraryAttach(reinterpret_cast<void*>(&LibraryAttach), AttachEvent::Process);
}
}  // namespace
