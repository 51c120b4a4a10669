#include "core/current_dsn.h"

#include <cstring>
#include <vector>

#include "common/dsn_store.h"
#include "common/log.h"
#include "core/connstr.h"

namespace {

std::mutex currentDSNMutex;
char currentDSN[kMaxDSNLength + 1] = "";  // guarded by currentDSNMutex

// Room for any value the installer keeps: a stored password longer than 255 bytes cut short would only
// fail the login with "Access denied".
constexpr int kSettingBuffer = kStoredPasswordBuffer;

const char* LogName(const char* callerName) { return callerName != nullptr ? callerName : ""; }

void SetCurrentDSNUnchecked(const char* text, int length, const char* callerName) {
    currentDSN[0] = '\0';
    const char* caller = LogName(callerName);
    // The masked copy is built only when the DEBUG lines are written.
    const bool logging = LogEnabled(LOG_DEBUG);
    std::string shown = logging ? MaskConnStrForLog(text, length) : std::string();
    if (logging) ODBCLog(LOG_DEBUG, "%s  : lparam: %s", caller, shown.c_str());

    std::vector<ConnStrKV> pairs;
    if (text == nullptr || ParseConnStr(text, length, pairs) != 0) {
        if (logging) ODBCLog(LOG_DEBUG, "%s: failed to parse the attribute string %s", caller, shown.c_str());
        return;
    }
    int index = 0;
    if (!FindConnStrKey("DSN", pairs, &index)) {
        if (logging) ODBCLog(LOG_DEBUG, "%s: failed to find the DSN attribute in %s", caller, shown.c_str());
        return;
    }
    const char* name = pairs[static_cast<size_t>(index)].value.get();
    if (name == nullptr) return;  // "DSN" without a value names no data source
    size_t size = std::strlen(name);
    if (size > kMaxDSNLength) {
        ODBCLog(LOG_DEBUG, "%s: the DSN name is longer than %d characters", caller, static_cast<int>(kMaxDSNLength));
        return;
    }
    std::memcpy(currentDSN, name, size + 1);
    ODBCLog(LOG_DEBUG, "%s: success to set the currentDSN: %s", caller, currentDSN);
}

}  // namespace

CurrentDSNLock::CurrentDSNLock() : guard_(currentDSNMutex) {}

void SetCurrentDSN(const CurrentDSNLock&, const char* text, int length, const char* callerName) {
    try {
        SetCurrentDSNUnchecked(text, length, callerName);
    } catch (...) {
        currentDSN[0] = '\0';  // out of memory while parsing: no data source
    }
}

int LoadDSNIntoConn(const CurrentDSNLock&, Conn* conn, const GivenLogin& given, std::string* failure) {
    if (conn == nullptr) {
        ErrorPopup("GetDataFromDlgDSNCfg1 - Bad params: pConn is NULL");
        return 1;
    }
    std::string reason = kDsnNotConfiguredText;
    try {
        // The buffer holds the clear password last; it is wiped however the load ends.
        struct SettingBuffer {
            char text[kSettingBuffer];
            ~SettingBuffer() { WipeSecret(text, sizeof text); }
        } buffer;
        char* value = buffer.text;
        bool loaded = currentDSN[0] != '\0';
        const char* const keys[] = {"SERVER", "PORT", "UID", "PWD"};
        const char* const givenValues[] = {nullptr, nullptr, given.uid, given.pwd};
        const int properties[] = {kPropServer, kPropPort, kPropUid, kPropPwd};
        for (size_t i = 0; loaded && i < 4; ++i) {
            const char* setting = givenValues[i];
            int stored = 0;
            if (setting == nullptr || setting[0] == '\0') {
                value[0] = '\0';
                if (ReadDSNSetting(currentDSN, keys[i], "", value, kSettingBuffer, kOdbcIni) <= 0) {
                    loaded = false;
                    break;
                }
                setting = value;
            }
            switch (i) {
                case 0:
                    stored = SetConnProperty(conn, kPropServer, setting);
                    break;
                case 1: {
                    // Checked here, so that the connect fails before any request, saying what is stored.
                    int32_t port = 0;
                    if (!PortFromText(setting, port)) {
                        reason = std::string(kPortRangeText) + "; the data source " + currentDSN + " stores \"" +
                                 setting + "\"";
                        loaded = false;
                        break;
                    }
                    SetConnProperty(conn, kPropPort, &port);
                    break;
                }
                case 2:
                    if (given.exactUid && setting != value) {
                        stored = SetConnPropertyExact(conn, kPropUid, setting);
                    } else {
                        stored = SetConnProperty(conn, kPropUid, setting);
                    }
                    break;
                default:  // a stored password is taken exactly, blanks included
                    if (setting == value || given.exactPwd) {
                        stored = SetConnPropertyExact(conn, kPropPwd, setting);
                    } else {
                        stored = SetConnProperty(conn, kPropPwd, setting);
                    }
                    break;
            }
            // A value of blanks alone names nothing: the connect fails before any request.
            if (loaded && stored != 0) {
                reason = ConnPropertyRefusal(properties[i]);
                loaded = false;
            }
        }
        if (loaded) {
            SetConnProperty(conn, kPropProject, "");
            return 0;
        }
    } catch (...) {
        // out of memory while storing a property: the data source is not loaded
    }
    ErrorPopup("%s", reason.c_str());
    if (failure != nullptr) {
        try {
            *failure = reason;
        } catch (...) {
            // out of memory: the caller reports its general reason
        }
    }
    return 1;
}

std::string CurrentDSN(const CurrentDSNLock&) { return currentDSN; }

bool ReplaceCurrentDSN(const CurrentDSNLock&, const char* name) {
    if (name == nullptr) {
        currentDSN[0] = '\0';
        return true;
    }
    size_t size = std::strlen(name);
    if (size > kMaxDSNLength) return false;
    std::memcpy(currentDSN, name, size + 1);
    return true;
}
