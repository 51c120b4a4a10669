// The log file: where it goes, what a line looks like, the threshold and the debug switch.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/messagebox.h"

namespace fs = std::filesystem;

namespace {

// An environment variable put back as it was when the object goes away.
struct SavedVariable {
    // The had flag tells an unset variable apart from one set to an empty string, so the
    // destructor can unset it instead of setting it to empty.
    std::string name, value;
    bool had = false;
    // The variable is read once, at construction; value only means something when had is true.
    explicit SavedVariable(const char* n) : name(n) {
        if (const char* v = std::getenv(n)) {
            had = true;
            value = v;
        }
    }
    // Runs when the fixture is destroyed, after TearDown, so every setenv or unsetenv a test makes
    // is undone before the next test starts.
    ~SavedVariable() {
        if (had) {
            setenv(name.c_str(), value.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

// Runs each test against a log of its own in a fresh folder, and puts the process log back after.
struct LogTest : ::testing::Test {
    // These are captured when the fixture is built, before SetUp overwrites the process-wide log
    // globals, so TearDown can hand the process its own log back.
    int32_t savedFile = logFile, savedThreshold = logThreshold;
    int16_t savedCount = logStartCount;
    // Tests change these four variables freely, and each SavedVariable restores its own variable
    // when the fixture goes away.
    SavedVariable programData{"PROGRAMDATA"}, stateHome{"XDG_STATE_HOME"}, home{"HOME"},
        debugOutput{"KESTROVA_DEBUG_OUTPUT"};
    fs::path root;
    std::vector<std::string> messages;

    void SetUp() override {
        // The process id and test name keep concurrent runs and different tests apart, and
        // remove_all clears anything left by an earlier run with the same pid.
        root = fs::temp_directory_path() / ("kv7log-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        // With logFile at -1 and the count at 0, ODBCLogStart behaves as a first start; LOG_ERROR
        // is the baseline threshold that later tests expect to survive a start.
        logFile = -1;
        logStartCount = 0;
        logThreshold = LOG_ERROR;
        // The sink records texts instead of showing them, so a test can assert exactly which
        // messages, if any, were raised.
        SetMessageSink([this](const std::string&, const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override {
        // Only a descriptor opened during the test is closed; savedFile belongs to the process log
        // and must stay open.
        if (logFile != -1 && logFile != savedFile) ::close(logFile);
        logFile = savedFile;
        logThreshold = savedThreshold;
        logStartCount = savedCount;
        SetMessageSink(nullptr);
        fs::remove_all(root);
    }
    // The driver's log folder sits two levels below the base folder.
    fs::path LogFolder() const { return root / "Kestrova" / "KestrovaODBCLogs"; }
    // A non-empty PROGRAMDATA wins over every other source of the base folder, so this fixes where
    // the log goes.
    void Start(const std::string& programData) {
        setenv("PROGRAMDATA", programData.c_str(), 1);
        ODBCLogStart();
    }
    // Reads every .log file in the log folder, skipping other files such as debug.txt; each test
    // here produces a single log file, so line order is file order.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(LogFolder())) {
            if (entry.path().extension() != ".log") continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(LogTest, StartCreatesTheFoldersAndANamedFile) {
    Start(root.string() + "/");  // one trailing slash is dropped
    ASSERT_NE(logFile, -1);
    EXPECT_EQ(logStartCount, 1);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(LogFolder())) files.push_back(e.path().filename());
    ASSERT_EQ(files.size(), 1u);
    // Exactly one entry means the start leaves nothing but the timestamped log file in the folder.
    EXPECT_TRUE(std::regex_match(files[0].string(), std::regex(R"(odbc-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.log)")))
        << files[0];
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    // The header reads like "Log start: Mon Jan  5 09:03:07 2026", with the day padded by a space,
    // and a blank line follows, so logged entries begin at index 2.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Log start: \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})")))
        << lines[0];
    EXPECT_EQ(lines[1], "");
    ODBCLogStart();  // a second start only counts
    EXPECT_EQ(logStartCount, 2);
    // A successful start raises no message.
    EXPECT_TRUE(messages.empty());
}

// At LOG_ERROR the debug, info and warn lines vanish: 2 header lines, 1 error line and 2 fatal
// lines from ErrorPopup make 5.
TEST_F(LogTest, LinesBelowTheThresholdAreDroppedAndFailuresWriteTwoFatalLines) {
    Start(root.string());
    ODBCLog(LOG_DEBUG, "debug line");
    ODBCLog(LOG_INFO, "info line");
    ODBCLog(LOG_WARN, "warn line");
    ODBCLog(LOG_ERROR, "error %d", 42);
    // The %d inside the argument must come out literally, so ErrorPopup formats only once and
    // never feeds the text back in as a format.
    ErrorPopup("%s", "text with %d inside");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    // Each entry is a 7-character level tag, then a 25-character bracketed timestamp with
    // milliseconds, then the text at offset 32 (7 + 25).
    const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\])");
    EXPECT_EQ(lines[2].substr(0, 7), "[ERROR]");
    EXPECT_TRUE(std::regex_match(lines[2].substr(7, 25), stamp)) << lines[2];
    EXPECT_EQ(lines[2].substr(32), "error 42");
    EXPECT_EQ(lines[3].substr(0, 7), "[FATAL]");
    EXPECT_EQ(lines[3].substr(32), "text with %d inside");
    EXPECT_EQ(lines[4].substr(32), "In Shipping mode, Skip popping up window...");
}

// Traced: 4095 'a' characters are kept whole, while 5000 'b' characters come out as 4092 plus
// "...", which is again 4095 characters.
TEST_F(LogTest, LongTextsEndInDots) {
    Start(root.string());
    ODBCLog(LOG_ERROR, "%s", std::string(4095, 'a').c_str());
    ODBCLog(LOG_ERROR, "%s", std::string(5000, 'b').c_str());
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(32), std::string(4095, 'a'));
    EXPECT_EQ(lines[3].substr(32), std::string(4092, 'b') + "...");
}

// An empty debug.txt in the log folder before the start drops the threshold to LOG_DEBUG, so the
// debug line makes a third line.
TEST_F(LogTest, DebugSwitchFileLowersTheThreshold) {
    fs::create_directories(LogFolder());
    std::ofstream(LogFolder() / "debug.txt").close();
    Start(root.string());
    EXPECT_EQ(logThreshold, LOG_DEBUG);
    ODBCLog(LOG_DEBUG, "now %s", "visible");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].substr(0, 7), "[DEBUG]");
}

// A folder named debug leaves the threshold at LOG_ERROR.
TEST_F(LogTest, AFolderNamedDebugIsNoSwitch) {
    fs::create_directories(LogFolder() / "debug");
    Start(root.string());
    EXPECT_EQ(logThreshold, LOG_ERROR);
}

// When the folder cannot be made, the start leaves the file and the count untouched and tells the
// sink nothing, unlike a failed file open.
TEST_F(LogTest, UncreatableFolderLeavesTheLogOffSilently) {
    std::ofstream(root / "Kestrova").close();  // a file where the folder should be
    Start(root.string());
    EXPECT_EQ(logFile, -1);
    EXPECT_EQ(logStartCount, 0);
    EXPECT_TRUE(messages.empty());
    ErrorPopup("dropped");  // no effect, no crash
}

// A 250-character segment pushes the path past the limit, and the start gives up before creating
// any folder of it.
TEST_F(LogTest, OverlongPathLeavesTheLogOff) {
    std::string deep = root.string() + "/" + std::string(250, 'd');
    Start(deep);
    EXPECT_EQ(logFile, -1);
    EXPECT_FALSE(fs::exists(deep));
}

// Mode 0500 lets the folder exist but forbids creating the file; the mode is restored before any
// assertion so TearDown can delete it, and root is skipped because permissions do not stop it.
TEST_F(LogTest, FileOpenFailureShowsLogFailed) {
    fs::create_directories(LogFolder());
    ::chmod(LogFolder().c_str(), 0500);
    Start(root.string());
    ::chmod(LogFolder().c_str(), 0700);
    if (::geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
    EXPECT_EQ(logFile, -1);
    EXPECT_EQ(messages, std::vector<std::string>{"Log failed"});
}

// Without PROGRAMDATA (or with an empty one) the log goes to the user's own state folder.
TEST_F(LogTest, BaseFolderIsTheUsersStateFolderWithoutProgramData) {
    // Order traced through the cases: a non-empty PROGRAMDATA; then an XDG_STATE_HOME that is
    // non-empty, absolute and exists; then HOME/.local/state, but only when HOME itself exists;
    // otherwise /var/tmp.
    fs::create_directories(root / "state");
    fs::create_directories(root / "home");
    const std::string state = (root / "state").string(), homeDir = (root / "home").string();
    const std::string missingState = state + "/missing", missingHome = homeDir + "/missing";
    const struct {
        const char* programData;  // null: unset
        const char* stateHome;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/pd", state.c_str(), homeDir.c_str(), "/pd"},
        {"", state.c_str(), homeDir.c_str(), state},
        {nullptr, state.c_str(), homeDir.c_str(), state},
        {nullptr, "", homeDir.c_str(), homeDir + "/.local/state"},
        {"", "relative/state", homeDir.c_str(), homeDir + "/.local/state"},
        {nullptr, missingState.c_str(), homeDir.c_str(), homeDir + "/.local/state"},
        {nullptr, nullptr, missingHome.c_str(), "/var/tmp"},
        {nullptr, nullptr, nullptr, "/var/tmp"},
    };
    // A null entry means unset, so the table can tell unset from empty.
    auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const auto& c : cases) {
        set("PROGRAMDATA", c.programData);
        set("XDG_STATE_HOME", c.stateHome);
        set("HOME", c.home);
        EXPECT_EQ(LogBaseFolder(), c.expected) << (c.stateHome ? c.stateHome : "-") << " " << (c.home ? c.home : "-");
    }
    struct stat st;
    // No case created this folder, so LogBaseFolder itself makes HOME/.local/state when it falls
    // back to it, with mode 0700.
    ASSERT_EQ(::stat((homeDir + "/.local/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The driver asks for owner-only folders and files, whatever the process's umask lets through.
TEST_F(LogTest, FoldersAre0700AndTheFile0600) {
    // With PROGRAMDATA unset, the existing root given as XDG_STATE_HOME becomes the base folder.
    unsetenv("PROGRAMDATA");
    setenv("XDG_STATE_HOME", root.c_str(), 1);
    // A zero umask means any mode tighter than 0777 or 0666 comes from the driver's own request;
    // the old mask comes back right after the start.
    mode_t umaskWas = ::umask(0);
    ODBCLogStart();
    ::umask(umaskWas);
    ASSERT_NE(logFile, -1);
    struct stat st;
    ASSERT_EQ(::stat((root / "Kestrova").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(LogFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::fstat(logFile, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A folder someone else could have prepared keeps the log off, and says why on standard error when
// the debugger output is asked for.
TEST_F(LogTest, FoldersThatOthersControlKeepTheLogOff) {
    // The folder field is the one named in the message: Kestrova for the link and the sticky 01777
    // case, KestrovaODBCLogs for the group-writable and other-owner cases.
    const fs::path kestrova = root / "Kestrova";
    const struct {
        const char* name;
        std::function<void()> prepare;
        fs::path folder;
        const char* why;
    } cases[] = {
        {"link", [&] { fs::create_directories(root / "elsewhere"); fs::create_directory_symlink(root / "elsewhere", kestrova); },
         kestrova, "is a link, not a real folder"},
        {"group-writable", [&] { fs::create_directories(LogFolder()); ::chmod(LogFolder().c_str(), 0770); },
         LogFolder(), "may be written by group or others"},
        {"world-writable", [&] { fs::create_directories(kestrova); ::chmod(kestrova.c_str(), 01777); },
         kestrova, "may be written by group or others"},
        {"another user's", [&] { fs::create_directories(LogFolder()); (void)::chown(LogFolder().c_str(), 65534, 65534); },
         LogFolder(), "belongs to another user"},
    };
    for (const auto& c : cases) {
        if (::geteuid() != 0 && std::string(c.name) == "another user's") continue;  // only root can give it away
        // remove_all on the symlink removes the link only, so every case prepares from a missing
        // Kestrova.
        fs::remove_all(kestrova);
        c.prepare();
        // Resetting logFile makes each start a fresh first start rather than a repeat that only
        // counts.
        logFile = -1;
        // With KESTROVA_DEBUG_OUTPUT set to 1 the refusal is explained on standard error as "Log
        // off: <folder> <why>".
        setenv("KESTROVA_DEBUG_OUTPUT", "1", 1);
        ::testing::internal::CaptureStderr();
        Start(root.string());
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(logFile, -1) << c.name;
        EXPECT_NE(said.find("Log off: " + c.folder.string() + " " + c.why + "\n"), std::string::npos) << said;
        // The scan covers the link target as well: no .log file may appear anywhere under root.
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            EXPECT_NE(entry.path().extension(), ".log") << c.name << ": " << entry.path();
        }

        // Without the variable the same refusal prints nothing on standard error.
        unsetenv("KESTROVA_DEBUG_OUTPUT");
        ::testing::internal::CaptureStderr();
        Start(root.string());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    }
    // Refusals never reach the message sink.
    EXPECT_TRUE(messages.empty());
}

// No logged text can forge a line of its own.
TEST_F(LogTest, LineBreaksInsideATextAreWrittenEscaped) {
    Start(root.string());
    ODBCLog(LOG_ERROR, "%s", "SELECT 1\r\n[FATAL][2026-12-13 16:30:33.123]forged");
    ODBCLogLine(LOG_ERROR, "a\nb");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(32), "SELECT 1\\r\\n[FATAL][2026-12-13 16:30:33.123]forged");
    EXPECT_EQ(lines[3].substr(32), "a\\nb");
}

// No fixture here, so the test installs and clears its own sink; ShowMessage formats printf-style,
// hands the sink a fixed caption and returns kMessageBoxOk.
TEST(Log, ShowMessageFormatsIntoTheSink) {
    std::vector<std::string> seen;
    SetMessageSink([&](const std::string& caption, const std::string& text) { seen.push_back(caption + "|" + text); });
    EXPECT_EQ(ShowMessage("Port %d is invalid", 0), kMessageBoxOk);
    SetMessageSink(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"Kestrova ODBC Driver|Port 0 is invalid"});
}

// A later thread-attach call carrying a different pointer leaves the handle from the load in
// place.
TEST(Log, ModuleHandleIsKeptFromTheFirstAttach) {
    ASSERT_NE(moduleHandle, nullptr);  // set when the library was loaded
    void* first = moduleHandle;
    int marker = 0;
    OnLibraryAttach(&marker, AttachEvent::Thread);
    EXPECT_EQ(moduleHandle, first);
}

}  // namespace
