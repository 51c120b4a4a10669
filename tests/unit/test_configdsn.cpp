// ConfigDSN and the data-source configuration dialog, driven through the scripted dialog front-end:
// removing, adding, configuring, renaming, the entry checks, the login test and its messages, and
// the connection dialog the library carries.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <odbcinst.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/rest_client.h"
#include "common/dsn_store.h"
#include "common/log.h"
#include "core/connect_dialog.h"
#include "core/connstr.h"
#include "core/current_dsn.h"
#include "core/handles.h"
#include "login_server.h"
#include "platform/dialog.h"
#include "platform/messagebox.h"
#include "platform/odbcinst.h"
#include "private_odbc_files.h"
#include "setup/configdsn.h"
#include "temp_log.h"

namespace fs = std::filesystem;

namespace {

// These credentials log in successfully against a default LoginServer.
constexpr const char* kUser = kLoginUser;
constexpr const char* kPassword = kLoginPassword;
// The text the dialogs show when a login is refused or no server answers.
constexpr char kLoginFailed[] = "Username/Password not authorized, or server out of service.";

// The raw text the installer holds for a key, bypassing the password handling.
std::string Stored(const std::string& section, const char* key, const char* file = kOdbcIni) {
    // The raw value is returned, so for PWD this is the stored encoded form. The string stops at
    // the buffer's first NUL.
    char buffer[2048] = "";
    GetPrivateProfileText(section.c_str(), key, "", buffer, sizeof buffer, file);
    return buffer;
}

// The keys of a section ("" when it has none).
std::string Keys(const std::string& section) {
    // A null key asks for the section's key list. Building the string from the buffer keeps only
    // up to the first NUL, which is enough to tell an empty section from one that has keys.
    char buffer[2048] = "";
    GetPrivateProfileText(section.c_str(), nullptr, "", buffer, sizeof buffer, kOdbcIni);
    return buffer;
}

// ReadDSNSetting returns PWD decoded to clear text, unlike Stored.
std::string ClearPassword(const std::string& section) {
    char buffer[256] = "";
    ReadDSNSetting(section.c_str(), "PWD", "", buffer, sizeof buffer, kOdbcIni);
    return buffer;
}

std::string Current() {
    // The current DSN name is read and replaced only while a CurrentDSNLock is held. Each helper
    // takes its own lock for a single call.
    CurrentDSNLock lock;
    return CurrentDSN(lock);
}

void MakeCurrent(const char* name) {
    CurrentDSNLock lock;
    // A null name clears the current DSN, as SetUp and TearDown both do.
    ReplaceCurrentDSN(lock, name);
}

// An installer attribute list: attributes separated by NULs, ended by two.
std::string Attributes(std::initializer_list<const char*> attributes) {
    // For example, {"DSN=a", "UID=b"} gives "DSN=a\0UID=b\0\0". An empty list gives a single NUL,
    // which reads as no attributes.
    std::string list;
    for (const char* a : attributes) list.append(a).push_back('\0');
    list.push_back('\0');
    return list;
}

// The entries a script types into the configuration dialog.
struct Entries {
    std::string name, server, port, uid, pwd;
};

// Each Type is expected to succeed, so a control id missing from the dialog fails the test.
void TypeEntries(DialogSession& dialog, const Entries& e) {
    EXPECT_TRUE(dialog.Type(IDC_DSN_NAME, e.name));
    EXPECT_TRUE(dialog.Type(IDC_SERVER_HOST, e.server));
    EXPECT_TRUE(dialog.Type(IDC_PORT, e.port));
    EXPECT_TRUE(dialog.Type(IDC_USERNAME, e.uid));
    EXPECT_TRUE(dialog.Type(IDC_PASSWORD, e.pwd));
}

// Captures message boxes and the log, and removes the data sources a test names.
struct ConfigDsnTest : ::testing::Test {
    // Message box texts in the order they were shown.
    std::vector<std::string> messages;
    TempLog tempLog;
    // The data sources TearDown deletes from odbc.ini and from the data-source list.
    std::vector<std::string> sections;

    void SetUp() override {
        // The tests must run against the private installer directory named by ODBCSYSINI, never
        // the user's own files.
        ASSERT_EQ(std::getenv("ODBCSYSINI"), PrivateOdbcDir());
        // The sink replaces real message boxes, and every box must carry the driver's caption.
        SetMessageSink([this](const std::string& caption, const std::string& text) {
            EXPECT_EQ(caption, "Kestrova ODBC Driver");
            messages.push_back(text);
        });
        ASSERT_NO_FATAL_FAILURE(tempLog.Open("configdsn"));
        // Each test starts with no current DSN, so a Current() check sees only that test's
        // changes.
        MakeCurrent(nullptr);
    }
    void TearDown() override {
        // The script lambdas capture test locals by reference, so the script is cleared before
        // those locals go away.
        SetDialogScript(nullptr);
        for (const std::string& s : sections) {
            // A null key removes the whole section. A null value removes the single entry from the
            // list.
            WritePrivateProfileText(s.c_str(), nullptr, nullptr, kOdbcIni);
            WritePrivateProfileText(kDataSourcesSection, s.c_str(), nullptr, kOdbcIni);
        }
        tempLog.Close();
        SetMessageSink(nullptr);
        MakeCurrent(nullptr);
    }
    std::string LogText() const { return tempLog.Text(); }
    std::string OdbcIniText() const { return FileText(PrivateOdbcDir() + "/odbc.ini"); }
    // A data source as Save leaves it, optionally listed in "ODBC Data Sources".
    void Store(const std::string& name, bool listed, const char* server = "stored.example", const char* port = "8080",
               const char* uid = "stored-user", const char* pwd = "stored-pass") {
        // The name is recorded first so that TearDown removes it even when a later assertion
        // aborts the test.
        sections.push_back(name);
        // Null arguments leave their keys out, which is how the sparse data sources below are
        // made.
        StoreDataSource(name, server, port, uid, pwd);
        if (listed) {
            ASSERT_NE(WritePrivateProfileText(kDataSourcesSection, name.c_str(), kDriverSection, kOdbcIni), 0);
        }
    }
    int Config(uint16_t request, const std::string& attributes, HWND parent = nullptr) {
        // Passes the NUL-separated list through data(). A null parent means no application window.
        return ConfigDSN(parent, request, kDriverSection, attributes.data());
    }
};

// ---- Removing ----

TEST_F(ConfigDsnTest, RemoveDeletesTheSectionAndItsListEntry) {
    // Removing one data source leaves the other's section and list entry untouched. The removed
    // name becomes the current DSN.
    Store("Kv7Cfg_Remove", true);
    Store("Kv7Cfg_Stays", true);
    EXPECT_EQ(Config(ODBC_REMOVE_DSN, Attributes({"DSN=Kv7Cfg_Remove", "UID=x"})), TRUE);
    EXPECT_EQ(Keys("Kv7Cfg_Remove"), "");
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Remove"), "");
    EXPECT_EQ(Stored("Kv7Cfg_Stays", "SERVER"), "stored.example");
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Stays"), kDriverSection);
    EXPECT_EQ(Current(), "Kv7Cfg_Remove");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(LogText().find("[FATAL]"), std::string::npos) << LogText();
}

// Removal succeeds when either the section or the list entry exists. Each half is removed on its
// own.
TEST_F(ConfigDsnTest, RemoveFindsEitherHalfOfADataSource) {
    Store("Kv7Cfg_OnlySection", false);
    sections.push_back("Kv7Cfg_OnlyListed");
    ASSERT_NE(WritePrivateProfileText(kDataSourcesSection, "Kv7Cfg_OnlyListed", kDriverSection, kOdbcIni), 0);
    EXPECT_EQ(Config(ODBC_REMOVE_DSN, Attributes({"DSN=kv7cfg_onlysection"})), TRUE);  // names ignore case
    EXPECT_EQ(Keys("Kv7Cfg_OnlySection"), "");
    EXPECT_EQ(Config(ODBC_REMOVE_DSN, Attributes({"DSN=Kv7Cfg_OnlyListed"})), TRUE);
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_OnlyListed"), "");
}

// The DSN must be the first attribute and must be non-empty, and an absent data source is refused.
// Each refusal returns FALSE and writes its reason to the log.
TEST_F(ConfigDsnTest, RemoveRefusals) {
    Store("Kv7Cfg_Other", true);
    const struct {
        std::string attributes;
        const char* popup;
    } cases[] = {
        {Attributes({"DSN=Kv7Cfg_NoSuch"}), "The DSN is not found, removal failed!"},
        {Attributes({"UID=u", "DSN=Kv7Cfg_Other"}), "The DSN name is not defined in the connection string!"},
        {Attributes({"DSN="}), "The DSN name is not defined in the connection string!"},
        {Attributes({}), "The DSN name is not defined in the connection string!"},
        // The list of data sources is not a data source: removing it would unregister every one.
        {Attributes({"DSN=odbc data sources"}), "The DSN is not found, removal failed!"},
    };
    for (const auto& c : cases) {
        // The log is emptied before each case, so the search finds only this case's message.
        ASSERT_EQ(::ftruncate(logFile, 0), 0);
        ::lseek(logFile, 0, SEEK_SET);
        EXPECT_EQ(Config(ODBC_REMOVE_DSN, c.attributes), FALSE) << c.attributes.c_str();
        EXPECT_NE(LogText().find(c.popup), std::string::npos) << c.attributes.c_str() << "\n" << LogText();
    }
    // A null driver name with null attributes is refused too.
    EXPECT_EQ(ConfigDSN(nullptr, ODBC_REMOVE_DSN, nullptr, nullptr), FALSE);
    EXPECT_EQ(Stored("Kv7Cfg_Other", "SERVER"), "stored.example");
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Other"), kDriverSection);
    EXPECT_TRUE(messages.empty());  // the failures are reported in the log, not in message boxes
}

TEST_F(ConfigDsnTest, TheCallIsLoggedWithThePasswordMasked) {
    // One attribute holds a whole connection string here, and the logged copy shows its password
    // as eight asterisks. fRequest 3 is ODBC_REMOVE_DSN.
    Config(ODBC_REMOVE_DSN, Attributes({"DSN=Kv7Cfg_NoSuch;PWD=hunter2"}));
    std::string log = LogText();
    EXPECT_NE(log.find("ConfigDSN Kestrova ODBC Driver is called DSN=Kv7Cfg_NoSuch;PWD=********, the fRequest is: 3"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

// ---- A null window with settings: stored without a form ----

// The newest error that the installer holds for its caller (code 0 and "" when none).
std::pair<unsigned, std::string> LastInstallerError() {
    using ErrorFn = short (*)(unsigned short, unsigned int*, char*, unsigned short, unsigned short*);
    // SQLInstallerError is looked up in the loaded installer library at run time. If it is not
    // found, the loop does not run and {0, ""} is returned.
    auto read = reinterpret_cast<ErrorFn>(::dlsym(OdbcInst().library, "SQLInstallerError"));
    std::pair<unsigned, std::string> last{0, ""};
    // Error records are numbered from 1. Each successful read replaces the previous one, so the
    // newest record survives.
    for (unsigned short i = 1; read != nullptr; ++i) {
        unsigned int code = 0;
        char text[512] = "";
        unsigned short length = 0;
        if (read(i, &code, text, sizeof text, &length) != 0) break;  // SQL_NO_DATA past the last one
        last = {code, text};
    }
    return last;
}

// A null parent with a DSN attribute stores the settings directly. The script fails the test if
// any form appears.
TEST_F(ConfigDsnTest, NullWindowWithSettingsStoresTheDataSourceWithoutAForm) {
    SetDialogScript([](DialogSession&) { ADD_FAILURE() << "no form may be shown"; });
    // The file is first made readable by others, so the later 0600 check proves that saving
    // narrowed it.
    const std::string ini = PrivateOdbcDir() + "/odbc.ini";
    ::chmod(ini.c_str(), 0644);
    sections = {"Kv7Cfg_Script", "Kv7Cfg_Script443"};
    // The SERVER value loses its blanks and a lower-case "uid" key is accepted. PWD keeps its ';'
    // and braces whole because every attribute is a separate entry.
    EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({"DSN=Kv7Cfg_Script", "SERVER= h.example ", "PORT=8443", "uid=alice",
                                               "PWD=s3cret;pass={x}"})),
              TRUE);
    EXPECT_EQ(Stored("Kv7Cfg_Script", "SERVER"), "h.example");
    EXPECT_EQ(Stored("Kv7Cfg_Script", "PORT"), "8443");
    EXPECT_EQ(Stored("Kv7Cfg_Script", "UID"), "alice");
    EXPECT_EQ(ClearPassword("Kv7Cfg_Script"), "s3cret;pass={x}");
    EXPECT_EQ(Stored("Kv7Cfg_Script", "Driver"), SavedDriverPath());
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Script"), kDriverSection);
    // The password is stored only in encoded form, never as typed.
    EXPECT_EQ(OdbcIniText().find("s3cret"), std::string::npos);
    EXPECT_EQ(Current(), "Kv7Cfg_Script");
    struct stat st;
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file holds a stored password now

    // The password keeps the blanks around it.
    EXPECT_EQ(Config(ODBC_CONFIG_DSN, Attributes({"DSN=Kv7Cfg_Script443", "SERVER=h", "UID=u", "PWD= p q "})), TRUE);
    // A data source stored without PORT gets 443.
    EXPECT_EQ(Stored("Kv7Cfg_Script443", "PORT"), "443");
    EXPECT_EQ(ClearPassword("Kv7Cfg_Script443"), " p q ");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(LogText().find("s3cret"), std::string::npos);
}

// Each refused store returns FALSE, leaves the reason and its code as the newest installer error,
// and keeps odbc.ini byte for byte.
TEST_F(ConfigDsnTest, NullWindowStoreRefusesMissingRepeatedAndBadSettings) {
    SetDialogScript([](DialogSession&) { ADD_FAILURE() << "no form may be shown"; });
    const struct {
        std::string attributes;
        unsigned code;
        std::string reason;
    } cases[] = {
        {Attributes({"DSN=Kv7Cfg_Refused", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE, "Server cannot be empty"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE, "Username cannot be empty"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "UID=u"}), ODBC_ERROR_INVALID_KEYWORD_VALUE, "Password cannot be empty"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "UID=u", "PWD= "}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "Password cannot be empty"},
        {Attributes({"SERVER=h", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_DSN, "DSN name cannot be empty"},
        {Attributes({"DSN=Kv7Cfg;Refused", "SERVER=h", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_DSN,
         "DSN name cannot contain any of []{}(),;?*=!@\\ and cannot be \"ODBC Data Sources\""},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "UID=u", " server =evil", "PWD=p"}),
         ODBC_ERROR_INVALID_KEYWORD_VALUE, "SERVER is given more than once"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "PORT=https", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "PORT must be a number from 1 to 65535"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "PORT=0", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "PORT must be a number from 1 to 65535"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "PORT=65536", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "PORT must be a number from 1 to 65535"},
        // A line break would end the line in odbc.ini and begin another, a section of its own.
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "UID=carol\n[evil]", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "Username cannot contain a line break"},
        {Attributes({"DSN=Kv7Cfg_Refused\r\n[evil]", "SERVER=h", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_DSN,
         "DSN name cannot contain a line break"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h\r", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "Server cannot contain a line break"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "PORT=1\n", "UID=u", "PWD=p"}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "PORT cannot contain a line break"},
        {Attributes({"DSN=Kv7Cfg_Refused", "SERVER=h", "UID=u", "PWD=p\nq"}), ODBC_ERROR_INVALID_KEYWORD_VALUE,
         "Password cannot contain a line break"},
    };
    // Snapshot of the file, compared after every refusal.
    const std::string before = OdbcIniText();
    for (const auto& c : cases) {
        EXPECT_EQ(Config(ODBC_ADD_DSN, c.attributes), FALSE) << c.reason;
        EXPECT_EQ(LastInstallerError(), std::make_pair(c.code, c.reason));
        EXPECT_EQ(OdbcIniText(), before) << c.reason;
    }
    EXPECT_TRUE(messages.empty());
}

// A file of another user, one that others can write, or one in a folder of another user takes no data
// source; the installer error says why, naming the file.
TEST_F(ConfigDsnTest, NullWindowStoreRefusesAFileThatIsNotTheUsersOwn) {
    // Each case describes a file owner, a file mode and a folder owner. The expected reason
    // follows the folder's name only when the folder is refused.
    SetDialogScript([](DialogSession&) { ADD_FAILURE() << "no form may be shown"; });
    const uid_t self = ::geteuid();
    const struct {
        uid_t owner;
        mode_t mode;
        uid_t folderOwner;
        const char* why;  // after the folder's name when the folder is refused
    } cases[] = {
        {kNobody, 0666, self, " belongs to another user: a password is stored only in a file of the user's own"},
        {self, 0666, self, " can be written by other users: a password is stored only in a file that only its owner can write"},
        {self, 0600, kNobody, ", which belongs to another user: that user can replace the file; a password is stored "
                              "only in a folder of the user's own or of root"},
    };
    for (const auto& c : cases) {
        // Handing a file or folder to another user needs root. Without root, only the case where
        // the user owns both still runs.
        if ((c.owner != self || c.folderOwner != self) && self != 0) continue;  // only root can give a file away
        OtherOdbcIni ini;
        ASSERT_TRUE(ini.Create(c.mode, c.owner));
        // A mode of 0755 lets only the folder's owner write it, so ownership is the only reason
        // left for the third case.
        ASSERT_EQ(::chmod(ini.dir.c_str(), 0755), 0);
        ASSERT_EQ(::chown(ini.dir.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
        const std::string before = FileText(ini.path);
        EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({"DSN=Kv7Cfg_Other", "SERVER=h", "UID=u", "PWD=p"})), FALSE);
        // The folder clause appears only when the folder belongs to another user.
        const std::string folder = c.folderOwner != self ? " lies in the folder " + ini.dir : "";
        EXPECT_EQ(LastInstallerError(),
                  std::make_pair(static_cast<unsigned>(ODBC_ERROR_WRITING_SYSINFO_FAILED),
                                 "The data-source file " + ini.path + folder + c.why));
        // The folder is given back to the test user before the next case.
        EXPECT_EQ(FileText(ini.path), before);
        ::chown(ini.dir.c_str(), self, static_cast<gid_t>(-1));
    }
    EXPECT_TRUE(messages.empty());
}

// ---- The dialog: filling, cancelling, no front-end ----

TEST_F(ConfigDsnTest, AddShowsEmptyFieldsWithPort443AndCancelWritesNothing) {
    // Adding with no attributes shows the form. It shows empty entries except a port of 443.
    // Cancel returns FALSE and writes nothing.
    std::string before = OdbcIniText();
    std::vector<std::string> shown;
    SetDialogScript([&](DialogSession& dialog) {
        EXPECT_STREQ(dialog.Template().caption, "Kestrova ODBC Driver DSN Configuration");
        for (int id : {IDC_DSN_NAME, IDC_SERVER_HOST, IDC_PORT, IDC_USERNAME, IDC_PASSWORD}) shown.push_back(dialog.Text(id));
        TypeEntries(dialog, {"Kv7Cfg_Cancelled", "h", "1", "u", "p"});
        EXPECT_EQ(dialog.Press(IDCANCEL), TRUE);
        EXPECT_TRUE(dialog.Ended());
    });
    // With a null parent but no DSN attribute, the form is shown rather than storing directly.
    EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({})), FALSE);
    EXPECT_EQ(shown, (std::vector<std::string>{"", "", "443", "", ""}));
    EXPECT_EQ(OdbcIniText(), before);
    EXPECT_NE(LogText().find("User click Cancel button on DSN config"), std::string::npos);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigDsnTest, ConfigureShowsTheStoredSettingsWithTheClearPassword) {
    // These cases cover a complete data source, one with port 0 and no credentials, and one whose
    // stored PWD cannot be decoded.
    Store("Kv7Cfg_Fill", true, "db.example", "8443", "alice", "s3cret pass");
    Store("Kv7Cfg_Sparse", false, "h", "0", nullptr, nullptr);
    Store("Kv7Cfg_BadPwd", false, "h", nullptr, "u", nullptr);
    // The raw write replaces the encoded password with text that does not decode, and the form
    // then shows the password as empty.
    ASSERT_NE(WritePrivateProfileText("Kv7Cfg_BadPwd", "PWD", "00112233445566778899AABBCCDDEEFF", kOdbcIni), 0);
    const struct {
        std::string attributes;
        std::vector<std::string> fields;
    } cases[] = {
        {Attributes({"DSN=Kv7Cfg_Fill"}), {"Kv7Cfg_Fill", "db.example", "8443", "alice", "s3cret pass"}},
        {Attributes({"DSN=Kv7Cfg_Sparse"}), {"Kv7Cfg_Sparse", "h", "443", "", ""}},  // port 0 shows 443
        {Attributes({"DSN=Kv7Cfg_BadPwd"}), {"Kv7Cfg_BadPwd", "h", "443", "u", ""}},  // undecryptable: empty
        {Attributes({"DSN=Kv7Cfg_Absent"}), {"Kv7Cfg_Absent", "", "443", "", ""}},
        {Attributes({"SERVER=x", "DSN=Kv7Cfg_Fill"}), {"", "", "443", "", ""}},  // only a first DSN counts
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        SetDialogScript([&](DialogSession& dialog) {
            for (int id : {IDC_DSN_NAME, IDC_SERVER_HOST, IDC_PORT, IDC_USERNAME, IDC_PASSWORD})
                shown.push_back(dialog.Text(id));
        });  // the script ends without a button: the window is closed, which cancels
        int window = 0;  // an application's window: the form is shown whatever the attributes carry
        // A non-null parent makes ConfigDSN show the form, and closing it without a button returns
        // FALSE.
        EXPECT_EQ(Config(ODBC_CONFIG_DSN, c.attributes, reinterpret_cast<HWND>(&window)), FALSE);
        EXPECT_EQ(shown, c.fields) << c.attributes.c_str();
    }
    // The clear password is put into the form but never written to the log.
    EXPECT_EQ(LogText().find("s3cret pass"), std::string::npos);
}

// The test forks so that only the child loses its terminal through setsid. The child reports
// through its exit code, because its expectations would not reach the parent.
TEST_F(ConfigDsnTest, WithoutATerminalOrAScriptTheDialogCannotBeShown) {
    SetDialogScript(nullptr);
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A new session has no controlling terminal.
        ::setsid();
        DSNDialogState state;
        intptr_t shown = DialogBoxParam(moduleHandle, IDD_DLGDSNCFG2, nullptr, DlgDSNCfg2Proc,
                                        reinterpret_cast<intptr_t>(&state));
        int added = ConfigDSN(nullptr, ODBC_ADD_DSN, kDriverSection, "DSN=Kv7Cfg_NoTty\0");
        // _exit leaves the child without running the parent's exit handlers or GoogleTest
        // teardown.
        int configured = ConfigDSN(nullptr, ODBC_CONFIG_DSN, kDriverSection, "\0");
        ::_exit(shown == -1 && added == FALSE && configured == FALSE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child shares the parent's log. A form that cannot be shown is logged the same way as a
    // Cancel.
    EXPECT_NE(LogText().find("User click Cancel button on DSN config"), std::string::npos);
}

TEST_F(ConfigDsnTest, NullWindowAndOtherMessages) {
    // Calling the procedures with a null window makes each one log its bad parameters and return
    // FALSE.
    DSNDialogState state;
    std::string attributes = Attributes({"DSN=Kv7Cfg_Null"});
    state.attributes = attributes.data();
    EXPECT_EQ(LoadODBCINIDataToDlgDSNCfg2(nullptr, reinterpret_cast<intptr_t>(&state)), FALSE);
    EXPECT_EQ(Current(), "Kv7Cfg_Null");  // the name is taken before the window is looked at
    EXPECT_STREQ(state.openedName, "Kv7Cfg_Null");
    EXPECT_EQ(DlgDSNCfg2Proc(nullptr, WM_COMMAND, IDOK, 0), FALSE);
    EXPECT_EQ(DlgDSNCfg2Proc(nullptr, WM_COMMAND, IDC_TEST, 0), FALSE);
    EXPECT_EQ(DlgDSNCfg2Proc(nullptr, 0x0010 /* WM_CLOSE */, 0, 0), FALSE);
    std::string log = LogText();
    EXPECT_NE(log.find("LoadODBCINIDataToDlgDSNCfg2 - Bad params: hDlg is NULL"), std::string::npos);
    EXPECT_NE(log.find("RetriveDlgData - Bad params: hDlg is NULL"), std::string::npos);
    EXPECT_NE(log.find("RetriveDlgData failed."), std::string::npos);
    EXPECT_TRUE(messages.empty());
}

// ---- Save and Test ----

TEST_F(ConfigDsnTest, SaveOfANewDataSourceWritesRegistersAndMakesItCurrent) {
    // Save logs in first, and the server counts exactly one accepted login. Only then does it
    // write the trimmed entries, register the name and make it current.
    LoginServer server;
    sections.push_back("Kv7Cfg_New");
    intptr_t pressed = -5;
    SetDialogScript([&](DialogSession& dialog) {
        TypeEntries(dialog, {"  Kv7Cfg_New ", " 127.0.0.1 ", std::to_string(server.port()), " kv7user", kPassword});
        pressed = dialog.Press(IDOK);
        EXPECT_TRUE(dialog.Ended());
    });
    EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({})), TRUE);
    EXPECT_EQ(pressed, TRUE);
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(Stored("Kv7Cfg_New", "SERVER"), "127.0.0.1");
    EXPECT_EQ(Stored("Kv7Cfg_New", "PORT"), std::to_string(server.port()));
    EXPECT_EQ(Stored("Kv7Cfg_New", "UID"), "kv7user");
    // This is the path SavedDriverPath returns for the test's driver section.
    EXPECT_EQ(Stored("Kv7Cfg_New", "Driver"), "/nonexistent/kv7odbc.so");
    std::string stored = Stored("Kv7Cfg_New", "PWD");
    // The stored password consists only of upper-case hexadecimal digits.
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
    EXPECT_EQ(ClearPassword("Kv7Cfg_New"), kPassword);
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_New"), kDriverSection);
    EXPECT_EQ(Current(), "Kv7Cfg_New");
    EXPECT_TRUE(messages.empty());
    std::string log = LogText();
    EXPECT_NE(log.find("Finish saving the configurations to ODBC INI"), std::string::npos);
    EXPECT_NE(log.find("User click OK button on DSN config"), std::string::npos);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(OdbcIniText().find(kPassword), std::string::npos);

    // The saved data source loads into a connection as the DSN road of a connect does.
    Conn conn;
    CurrentDSNLock lock;
    SetCurrentDSN(lock, "DSN=Kv7Cfg_New", -1, "SQLDriverConnect");
    EXPECT_EQ(LoadDSNIntoConn(lock, &conn), 0);
    EXPECT_EQ(conn.port, server.port());
    EXPECT_STREQ(conn.pwd.get(), kPassword);
}

// A password typed with blanks around it logs in with them and is stored with them. The form's edits
// hold one line each, so no entry carries a line break into odbc.ini.
TEST_F(ConfigDsnTest, SaveKeepsThePasswordsBlanksAndNoLineBreak) {
    // The login server expects exactly this password, blanks included, so a trimmed password would
    // fail to log in.
    const char* password = "  blank Sup3r ";
    LoginServer server(kUser, password);
    sections.push_back("Kv7Cfg_Blanks");
    SetDialogScript([&](DialogSession& dialog) {
        TypeEntries(dialog, {"Kv7Cfg_Blanks\r\n[evil]", "127.0.0.1\n[evil2]", std::to_string(server.port()),
                             std::string(kUser) + "\n[evil3]", std::string(password) + "\n[evil4]"});
        EXPECT_EQ(dialog.Press(IDOK), TRUE);
    });
    EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({})), TRUE);
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(ClearPassword("Kv7Cfg_Blanks"), password);
    EXPECT_EQ(Stored("Kv7Cfg_Blanks", "UID"), kUser);
    // Nothing after the first line of any entry reaches the file.
    EXPECT_EQ(OdbcIniText().find("evil"), std::string::npos);
    EXPECT_TRUE(messages.empty());
}

// Save into a file that is not the user's own shows why, writes nothing and keeps the dialog open; the
// reason is also left for the installer's caller.
TEST_F(ConfigDsnTest, SaveRefusesAFileOfAnotherUser) {
    // The file is handed to another user, which needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    LoginServer server;
    OtherOdbcIni ini;
    ASSERT_TRUE(ini.Create(0666, kNobody));
    const std::string before = FileText(ini.path);
    const std::string why = "The data-source file " + ini.path +
                            " belongs to another user: a password is stored only in a file of the user's own";
    SetDialogScript([&](DialogSession& dialog) {
        TypeEntries(dialog, {"Kv7Cfg_Other", "127.0.0.1", std::to_string(server.port()), kUser, kPassword});
        // Refusing a Save keeps the dialog open and shows the reason in a message box.
        EXPECT_EQ(dialog.Press(IDOK), FALSE);
        EXPECT_FALSE(dialog.Ended());
        EXPECT_EQ(messages, std::vector<std::string>{why});
        EXPECT_EQ(dialog.Press(IDCANCEL), TRUE);
    });
    EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({})), FALSE);
    EXPECT_EQ(LastInstallerError(), std::make_pair(static_cast<unsigned>(ODBC_ERROR_WRITING_SYSINFO_FAILED), why));
    EXPECT_EQ(FileText(ini.path), before);
    // Nothing was saved, so the typed name never becomes current.
    EXPECT_EQ(Current(), "");
}

TEST_F(ConfigDsnTest, SaveUnderTheSameNameInAnyCaseDoesNotTouchTheList) {
    // Lookup of the section ignores case, so the typed upper-case name updates the stored section.
    LoginServer server;
    Store("Kv7Cfg_Same", false);
    SetDialogScript([&](DialogSession& dialog) {
        EXPECT_EQ(dialog.Text(IDC_PASSWORD), "stored-pass");
        TypeEntries(dialog, {"KV7CFG_SAME", "127.0.0.1", std::to_string(server.port()), kUser, kPassword});
        EXPECT_EQ(dialog.Press(IDOK), TRUE);
    });
    EXPECT_EQ(Config(ODBC_CONFIG_DSN, Attributes({"DSN=Kv7Cfg_Same"})), TRUE);
    EXPECT_EQ(Stored("Kv7Cfg_Same", "SERVER"), "127.0.0.1");
    EXPECT_EQ(ClearPassword("Kv7Cfg_Same"), kPassword);
    // The data source was stored unlisted, and saving under the same name does not add a list
    // entry in either case.
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Same"), "");
    EXPECT_EQ(Stored(kDataSourcesSection, "KV7CFG_SAME"), "");
    // The current name takes the case as typed.
    EXPECT_EQ(Current(), "KV7CFG_SAME");
}

TEST_F(ConfigDsnTest, SaveUnderAnotherNameMovesTheDataSource) {
    // Renaming writes the new section and list entry and removes the old ones. It leaves the data
    // source that was made current while the dialog was open untouched.
    LoginServer server;
    Store("Kv7Cfg_Old", true);
    Store("Kv7Cfg_Busy", true);
    sections.push_back("Kv7Cfg_Moved");
    SetDialogScript([&](DialogSession& dialog) {
        TypeEntries(dialog, {"Kv7Cfg_Moved", "127.0.0.1", std::to_string(server.port()), kUser, kPassword});
        // Another thread connects through another data source while the dialog is open: the rename
        // still moves the data source the dialog was opened on.
        MakeCurrent("Kv7Cfg_Busy");
        EXPECT_EQ(dialog.Press(IDOK), TRUE);
    });
    EXPECT_EQ(Config(ODBC_CONFIG_DSN, Attributes({"DSN=Kv7Cfg_Old"})), TRUE);
    EXPECT_EQ(Stored("Kv7Cfg_Moved", "UID"), kUser);
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Moved"), kDriverSection);
    EXPECT_EQ(Keys("Kv7Cfg_Old"), "");
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Old"), "");
    EXPECT_EQ(Stored("Kv7Cfg_Busy", "SERVER"), "stored.example");
    EXPECT_EQ(Stored(kDataSourcesSection, "Kv7Cfg_Busy"), kDriverSection);
    EXPECT_EQ(Current(), "Kv7Cfg_Moved");
}

TEST_F(ConfigDsnTest, EntryChecksKeepTheDialogOpenAndWriteNothing) {
    // Save checks the name, server, username and password, and stops at the first that fails. Test
    // skips the name. Blanks alone count as empty.
    LoginServer server;
    const std::string port = std::to_string(server.port());
    const struct {
        Entries entries;
        const char* saveMessage;  // null: Save passes the checks
        const char* testMessage;  // null: Test passes the checks
    } cases[] = {
        {{"", "127.0.0.1", port, kUser, "wrong"}, "DSN name cannot be empty", nullptr},
        {{"   ", "", port, kUser, kPassword}, "DSN name cannot be empty", "Server cannot be empty"},
        {{"Kv7Cfg_Check", " \t", port, "", ""}, "Server cannot be empty", "Server cannot be empty"},
        {{"Kv7Cfg_Check", "h", port, "  ", "p"}, "Username cannot be empty", "Username cannot be empty"},
        {{"Kv7Cfg_Check", "h", port, "u", "    "}, "Password cannot be empty", "Password cannot be empty"},
        {{"Kv7Cfg[x]", "127.0.0.1", port, kUser, "wrong"},
         "DSN name cannot contain any of []{}(),;?*=!@\\ and cannot be \"ODBC Data Sources\"", nullptr},
        {{"a=b", "127.0.0.1", port, kUser, "wrong"},
         "DSN name cannot contain any of []{}(),;?*=!@\\ and cannot be \"ODBC Data Sources\"", nullptr},
        {{"ODBC Data Sources", "127.0.0.1", port, kUser, "wrong"},
         "DSN name cannot contain any of []{}(),;?*=!@\\ and cannot be \"ODBC Data Sources\"", nullptr},
    };
    // Snapshot taken before any case. No case may change the file.
    const std::string before = OdbcIniText();
    for (const auto& c : cases) {
        SetDialogScript([&](DialogSession& dialog) {
            TypeEntries(dialog, c.entries);
            messages.clear();
            EXPECT_EQ(dialog.Press(IDOK), FALSE);
            EXPECT_FALSE(dialog.Ended());
            EXPECT_EQ(messages, std::vector<std::string>{c.saveMessage});
            messages.clear();
            intptr_t tested = dialog.Press(IDC_TEST);
            if (c.testMessage != nullptr) {
                EXPECT_EQ(tested, FALSE);
                EXPECT_EQ(messages, std::vector<std::string>{c.testMessage});
            } else {  // the checks passed and the login failed
                EXPECT_EQ(messages, (std::vector<std::string>{kLoginFailed, "Connection failed."}));
            }
            EXPECT_FALSE(dialog.Ended());
        });
        EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({})), FALSE) << c.entries.name;
    }
    // None of the cases logs in successfully, so the server accepts nothing.
    EXPECT_EQ(server.accepted(), 0);
    EXPECT_EQ(OdbcIniText(), before);
    EXPECT_NE(LogText().find("RetriveDlgData failed."), std::string::npos);
}

TEST_F(ConfigDsnTest, FailedLoginShowsItsMessagesAndWritesNothing) {
    // Save shows only the login failure, while Test adds "Connection failed.". Both keep the
    // dialog open.
    LoginServer server;
    const std::string before = OdbcIniText();
    const struct {
        const char* what;
        Entries entries;
    } cases[] = {
        {"wrong password", {"Kv7Cfg_Fail", "127.0.0.1", std::to_string(server.port()), kUser, "wrong"}},
        {"nobody listening", {"Kv7Cfg_Fail", "127.0.0.1", "1", kUser, kPassword}},
    };
    for (const auto& c : cases) {
        SetDialogScript([&](DialogSession& dialog) {
            TypeEntries(dialog, c.entries);
            messages.clear();
            EXPECT_EQ(dialog.Press(IDOK), FALSE);
            EXPECT_EQ(messages, std::vector<std::string>{kLoginFailed});
            messages.clear();
            EXPECT_EQ(dialog.Press(IDC_TEST), FALSE);
            EXPECT_EQ(messages, (std::vector<std::string>{kLoginFailed, "Connection failed."}));
            EXPECT_FALSE(dialog.Ended());
            EXPECT_EQ(dialog.Press(IDCANCEL), TRUE);
        });
        EXPECT_EQ(Config(ODBC_ADD_DSN, Attributes({})), FALSE) << c.what;
    }
    // Only the wrong-password case reaches the server, and its two button presses make the two
    // requests.
    EXPECT_EQ(server.requests(), 2);  // nothing listens on port 1
    EXPECT_EQ(server.accepted(), 0);
    EXPECT_EQ(OdbcIniText(), before);
    EXPECT_EQ(Current(), "");
}

TEST_F(ConfigDsnTest, TestButtonLogsInWithoutWritingAnything) {
    // Each Test press is its own login, so two presses give two accepted logins. Test writes
    // nothing, and the opened name stays current.
    LoginServer server;
    Store("Kv7Cfg_Tested", true);
    const std::string before = OdbcIniText();
    SetDialogScript([&](DialogSession& dialog) {
        // The name is not checked by Test.
        TypeEntries(dialog, {"", " 127.0.0.1", std::to_string(server.port()), kUser, kPassword});
        EXPECT_EQ(dialog.Press(IDC_TEST), TRUE);
        EXPECT_EQ(dialog.Press(IDC_TEST), TRUE);
        EXPECT_FALSE(dialog.Ended());
    });
    // The script ends without OK, so the dialog closes as a Cancel and ConfigDSN returns FALSE.
    EXPECT_EQ(Config(ODBC_CONFIG_DSN, Attributes({"DSN=Kv7Cfg_Tested"})), FALSE);
    EXPECT_EQ(messages, (std::vector<std::string>{"Connection succeeded.", "Connection succeeded."}));
    EXPECT_EQ(server.accepted(), 2);
    EXPECT_EQ(OdbcIniText(), before);
    EXPECT_EQ(Current(), "Kv7Cfg_Tested");
}

// The name, the server and the user id lose the blanks around them; the password is taken as typed.
TEST_F(ConfigDsnTest, EntriesAreReadTrimmedAndTheUnreadablePortIsZero) {
    // A port must be entirely digits apart from surrounding blanks. Any value up to 4294967295 is
    // read. Any other text, a negative number, or overflow gives 0.
    const struct {
        const char* port;
        uint32_t expected;
    } cases[] = {{"", 0}, {"abc", 0}, {"0", 0}, {"12x", 0}, {" 8080 ", 8080}, {"4294967295", 4294967295u},
                 {"4294967296", 0}, {"-1", 0}};
    // A procedure of the test's own reads the entries the way Save and Test do.
    static uint32_t port;
    // Static storage lets a lambda with no captures, which converts to the function pointer
    // DialogBoxParam takes, hand back what it read.
    static std::string texts;
    for (const auto& c : cases) {
        SetDialogScript([&](DialogSession& dialog) {
            TypeEntries(dialog, {" n ", "\th\t", c.port, " u ", " p q "});
        });  // the script ends without a button: the window's close reaches the procedure as Cancel
        auto proc = [](DialogWindow* dlg, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
            if (message != WM_COMMAND) return FALSE;
            DSNDialogData data;
            EXPECT_TRUE(RetriveDlgData(dlg, data));
            port = data.port;
            texts = std::string(data.name) + "|" + data.server + "|" + data.uid + "|" + data.pwd;
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        };
        // Setting 99 first makes every expected 0 prove that the port was actually written.
        port = 99;
        EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, proc, 0), IDCANCEL);
        EXPECT_EQ(port, c.expected) << c.port;
        EXPECT_EQ(texts, "n|h|u| p q ");
    }
}

TEST_F(ConfigDsnTest, LongEntriesAreReadUpTo255Bytes) {
    // The entries hold 255 bytes each. Three hundred 'n's are cut to 255.
    std::string name(300, 'n');
    SetDialogScript([&](DialogSession& dialog) {
        TypeEntries(dialog, {name, std::string(254, 's') + "\xc3\xa9", "1", "u", "p"});
    });
    static std::string server, read;
    auto proc = [](DialogWindow* dlg, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message != WM_COMMAND) return FALSE;
        DSNDialogData data;
        RetriveDlgData(dlg, data);
        read = data.name;
        server = data.server;
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    };
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, proc, 0), IDCANCEL);
    EXPECT_EQ(read, std::string(255, 'n'));
    // 254 's' bytes plus the two-byte character would need 256 bytes, so the whole character is
    // dropped.
    EXPECT_EQ(server, std::string(254, 's'));  // a character is not cut in two
}

// ---- The driver path ----

TEST_F(ConfigDsnTest, DriverPathFallsBackToThisLibrarysFile) {
    // The path stored for the test's driver section is returned as is. A section without a Driver
    // key falls back to this library's own file.
    EXPECT_EQ(SavedDriverPath(), "/nonexistent/kv7odbc.so");
    const std::string installed = InstalledLibraryPath();
    // The test binary links in the driver's code, so its own executable is that file.
    EXPECT_EQ(installed, fs::canonical("/proc/self/exe").string());  // the tests link the driver's code in
    // The installer keeps answers it has given, so a driver section that was never read stands for
    // one without a "Driver" key.
    EXPECT_EQ(SavedDriverPath("Kv7Cfg Driver Without Path"), installed);
}

// ---- The login test's connection ----

TEST(TestConn, HasTheDefaultsAndFourEmptyBuffers) {
    // A new login-test connection starts with no environment, no metadata, a zero port, autocommit
    // on and read-only access.
    TestConnPtr conn = NewTestConn();
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->handleType, 2);
    EXPECT_EQ(conn->env, nullptr);
    EXPECT_EQ(conn->port, 0);
    EXPECT_EQ(conn->metadata, nullptr);
    EXPECT_EQ(conn->autocommit, SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(conn->accessMode, SQL_MODE_READ_ONLY);
    for (const NarrowText* text : {&conn->server, &conn->project, &conn->uid, &conn->pwd}) {
        // Each of the four text buffers is allocated and empty, never null.
        ASSERT_NE(*text, nullptr);
        EXPECT_STREQ(text->get(), "");
    }
}

TEST(TestConn, LoginTestLogsInAndDropsWhatItLoaded) {
    // RunLoginTest returns 0 for an accepted login and -1 for a refused one. The server sees both
    // requests but accepts one.
    LoginServer server;
    DSNDialogData data;
    std::strcpy(data.server, "127.0.0.1");
    std::strcpy(data.uid, kUser);
    std::strcpy(data.pwd, kPassword);
    data.port = static_cast<uint32_t>(server.port());
    EXPECT_EQ(RunLoginTest(data), 0);
    std::strcpy(data.pwd, "wrong");
    EXPECT_EQ(RunLoginTest(data), -1);
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(server.requests(), 2);
}

// ---- The connection dialog ----

TEST_F(ConfigDsnTest, ConnectionDialogFillsFromTheConnAndLogsIn) {
    // The connection dialog fills its entries from the Conn, showing 443 for an unset port. Test
    // refuses an empty password without contacting the server. OK then logs in with the entries.
    LoginServer server;
    Conn conn;
    SetConnProperty(&conn, kPropServer, "127.0.0.1");
    SetConnProperty(&conn, kPropUid, kUser);
    std::vector<std::string> shown;
    SetDialogScript([&](DialogSession& dialog) {
        EXPECT_STREQ(dialog.Template().caption, "Kestrova ODBC Driver Connection");
        for (int id : {IDC_SERVER_HOST, IDC_PORT, IDC_USERNAME, IDC_PASSWORD}) shown.push_back(dialog.Text(id));
        // Test with a refused entry stops before the login.
        EXPECT_EQ(dialog.Press(IDC_CONN_TEST), FALSE);
        EXPECT_EQ(messages, std::vector<std::string>{"Password cannot be empty"});
        EXPECT_TRUE(dialog.Type(IDC_PORT, std::to_string(server.port())));
        EXPECT_TRUE(dialog.Type(IDC_PASSWORD, "wrong"));
        messages.clear();
        EXPECT_EQ(dialog.Press(IDC_CONN_TEST), FALSE);
        EXPECT_EQ(messages, std::vector<std::string>{kLoginFailed});
        EXPECT_TRUE(dialog.Type(IDC_PASSWORD, kPassword));
        EXPECT_EQ(dialog.Press(IDC_CONN_TEST), TRUE);
        EXPECT_EQ(dialog.Press(IDOK), TRUE);
    });
    EXPECT_EQ(DialogBoxParam(moduleHandle, IDD_DLGDSNCFG1, nullptr, DlgDSNCfg1Proc, reinterpret_cast<intptr_t>(&conn)),
              IDOK);
    // The dialog never shows a password, even one the Conn holds.
    EXPECT_EQ(shown, (std::vector<std::string>{"127.0.0.1", "443", kUser, ""}));
    EXPECT_EQ(conn.port, server.port());
    EXPECT_STREQ(conn.pwd.get(), kPassword);
    EXPECT_STREQ(conn.project.get(), "");
    EXPECT_NE(conn.metadata, nullptr);
    // One accepted login comes from Test and one from OK. OK leaves the Conn connected, with
    // metadata, until DisconnectConn.
    EXPECT_EQ(server.accepted(), 2);
    DisconnectConn(&conn);
}

TEST_F(ConfigDsnTest, ConnectionDialogOkFailureAndCancel) {
    // OK logs in with the port the Conn holds, and nothing listens there, so it fails with the
    // project message and stays open until Cancel.
    Conn conn;
    SetConnProperty(&conn, kPropServer, "127.0.0.1");
    int32_t port = 1;
    SetConnProperty(&conn, kPropPort, &port);
    SetDialogScript([&](DialogSession& dialog) {
        EXPECT_EQ(dialog.Text(IDC_PORT), "1");
        EXPECT_EQ(dialog.Press(IDOK), FALSE);  // OK logs in with what the Conn holds, not the controls
        EXPECT_EQ(messages, std::vector<std::string>{"Something went wrong with your selected project"});
        EXPECT_EQ(dialog.Press(IDCANCEL), TRUE);
    });
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG1, nullptr, DlgDSNCfg1Proc, reinterpret_cast<intptr_t>(&conn)),
              IDCANCEL);
    // Without a Conn every step reports its bad parameters and nothing breaks.
    SetDialogScript([&](DialogSession& dialog) {
        EXPECT_EQ(dialog.Press(IDC_CONN_TEST), FALSE);
        EXPECT_EQ(dialog.Press(IDOK), FALSE);
    });
    // With a null Conn the script's presses fail, and closing the window returns IDCANCEL.
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG1, nullptr, DlgDSNCfg1Proc, 0), IDCANCEL);
    std::string log = LogText();
    EXPECT_NE(log.find("PutDataToDlgDSNCfg1 - Bad params"), std::string::npos);
    EXPECT_NE(log.find("GetDataFromDlgDSNCfg1 - Bad params"), std::string::npos);
    DisconnectConn(&conn);
}

}  // namespace
