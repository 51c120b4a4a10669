// The log file: where it goes, what a line looks like, the threshold and the debug switch.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/messagebox.h"

namespace fs = std::filesystem;

namespace {

// Runs each test against a log of its own in a fresh folder, and puts the process log back after.
struct LogTest : ::testing::Test {
    int32_t savedFile = logFile, savedThreshold = logThreshold;
    int16_t savedCount = logStartCount;
    std::string savedProgramData;
    bool hadProgramData = false;
    fs::path root;
    std::vector<std::string> messages;

    void SetUp() override {
        if (const char* p = std::getenv("PROGRAMDATA")) {
            hadProgramData = true;
            savedProgramData = p;
        }
        root = fs::temp_directory_path() / ("kv7log-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        logFile = -1;
        logStartCount = 0;
        logThreshold = LOG_ERROR;
        SetMessageSink([this](const std::string&, const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override {
        if (logFile != -1 && logFile != savedFile) ::close(logFile);
        logFile = savedFile;
        logThreshold = savedThreshold;
        logStartCount = savedCount;
        if (hadProgramData) {
            setenv("PROGRAMDATA", savedProgramData.c_str(), 1);
        } else {
            unsetenv("PROGRAMDATA");
        }
        SetMessageSink(nullptr);
        fs::remove_all(root);
    }
    fs::path LogFolder() const { return root / "Kestrova" / "KestrovaODBCLogs"; }
    void Start(const std::string& programData) {
        setenv("PROGRAMDATA", programData.c_str(), 1);
        ODBCLogStart();
    }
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
    EXPECT_TRUE(std::regex_match(files[0].string(), std::regex(R"(odbc-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.log)")))
        << files[0];
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Log start: \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})")))
        << lines[0];
    EXPECT_EQ(lines[1], "");
    ODBCLogStart();  // a second start only counts
    EXPECT_EQ(logStartCount, 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(LogTest, LinesBelowTheThresholdAreDroppedAndFailuresWriteTwoFatalLines) {
    Start(root.string());
    ODBCLog(LOG_DEBUG, "debug line");
    ODBCLog(LOG_INFO, "info line");
    ODBCLog(LOG_WARN, "warn line");
    ODBCLog(LOG_ERROR, "error %d", 42);
    ErrorPopup("%s", "text with %d inside");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\])");
    EXPECT_EQ(lines[2].substr(0, 7), "[ERROR]");
    EXPECT_TRUE(std::regex_match(lines[2].substr(7, 25), stamp)) << lines[2];
    EXPECT_EQ(lines[2].substr(32), "error 42");
    EXPECT_EQ(lines[3].substr(0, 7), "[FATAL]");
    EXPECT_EQ(lines[3].substr(32), "text with %d inside");
    EXPECT_EQ(lines[4].substr(32), "In Shipping mode, Skip popping up window...");
}

TEST_F(LogTest, LongTextsEndInDots) {
    Start(root.string());
    ODBCLog(LOG_ERROR, "%s", std::string(4095, 'a').c_str());
    ODBCLog(LOG_ERROR, "%s", std::string(5000, 'b').c_str());
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(32), std::string(4095, 'a'));
    EXPECT_EQ(lines[3].substr(32), std::string(4092, 'b') + "...");
}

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

TEST_F(LogTest, AFolderNamedDebugIsNoSwitch) {
    fs::create_directories(LogFolder() / "debug");
    Start(root.string());
    EXPECT_EQ(logThreshold, LOG_ERROR);
}

TEST_F(LogTest, UncreatableFolderLeavesTheLogOffSilently) {
    std::ofstream(root / "Kestrova").close();  // a file where the folder should be
    Start(root.string());
    EXPECT_EQ(logFile, -1);
    EXPECT_EQ(logStartCount, 0);
    EXPECT_TRUE(messages.empty());
    ErrorPopup("dropped");  // no effect, no crash
}

TEST_F(LogTest, OverlongPathLeavesTheLogOff) {
    std::string deep = root.string() + "/" + std::string(250, 'd');
    Start(deep);
    EXPECT_EQ(logFile, -1);
    EXPECT_FALSE(fs::exists(deep));
}

TEST_F(LogTest, FileOpenFailureShowsLogFailed) {
    fs::create_directories(LogFolder());
    ::chmod(LogFolder().c_str(), 0500);
    Start(root.string());
    ::chmod(LogFolder().c_str(), 0700);
    if (::geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
    EXPECT_EQ(logFile, -1);
    EXPECT_EQ(messages, std::vector<std::string>{"Log failed"});
}

TEST(Log, ShowMessageFormatsIntoTheSink) {
    std::vector<std::string> seen;
    SetMessageSink([&](const std::string& caption, const std::string& text) { seen.push_back(caption + "|" + text); });
    EXPECT_EQ(ShowMessage("Port %d is invalid", 0), kMessageBoxOk);
    SetMessageSink(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"Kestrova ODBC Driver|Port 0 is invalid"});
}

TEST(Log, ModuleHandleIsKeptFromTheFirstAttach) {
    ASSERT_NE(moduleHandle, nullptr);  // set when the library was loaded
    void* first = moduleHandle;
    int marker = 0;
    DllMain(&marker, 2, nullptr);
    EXPECT_EQ(moduleHandle, first);
}

}  // namespace
