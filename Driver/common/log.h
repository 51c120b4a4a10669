// The driver's log file, the failure report and the message box.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

enum LogLevel : int32_t { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARN = 2, LOG_ERROR = 3, LOG_FATAL = 4 };

// Process-wide log state: written while the library attaches, read afterwards.
extern int32_t logThreshold;
extern int32_t logFile;
extern int16_t logStartCount;
extern void* moduleHandle;

// Longest text of one line; longer texts are cut to 4092 characters followed by "...".
constexpr int kLogTextMax = 4095;

void ODBCLogStart();
void ODBCLogStop(int force);
void ODBCLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ODBCLogLine(int level, const char* text);
void ODBCLogWide(int level, const char16_t* text);
// The failure report: writes the text as a FATAL log line followed by a second one saying that
// nothing is shown. It is a log line only; what the application learns is posted as a status record
// where the failure is found.
void ErrorPopup(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ShowMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool IsPlainFile(const char* path);

// True when a line of this level would be written; lets callers skip building costly arguments.
inline bool LogEnabled(int level) { return level >= logThreshold; }

// What the library-load hook is told about.
enum class AttachEvent { Process, Thread };

// The library-load hook: a process attach starts the log; every attach keeps the first module handle
// it is given.
void OnLibraryAttach(void* module, AttachEvent event);

// The folder below which the log's "Kestrova/KestrovaODBCLogs" lies: PROGRAMDATA when set and not
// empty; otherwise $XDG_STATE_HOME (an existing absolute folder), else $HOME/.local/state (created 0700
// when $HOME is an existing folder); /var/tmp only when neither exists.
std::string LogBaseFolder();

// Formats like vsnprintf into a buffer of kLogTextMax + 1 bytes, cutting a longer result to its
// first 4092 characters followed by "...". A null format gives the empty text.
void FormatLogText(char* buffer, const char* format, va_list args);
