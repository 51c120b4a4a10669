// The driver's log pointed at a temporary file of its own with DEBUG lines on, for tests that read what
// the driver logged.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/log.h"
#include "private_odbc_files.h"

// A fixture member: Open in SetUp, Close in TearDown. Before Open and after Close the log writes where
// and what it wrote when the fixture was made.
struct TempLog {
    std::string path;
    int32_t savedFile = logFile, savedThreshold = logThreshold;

    // Points the log at a new file /tmp/kv7<name>-log-XXXXXX with DEBUG lines on; a fatal failure when
    // the file cannot be made.
    void Open(const std::string& name) {
        std::string pattern = "/tmp/kv7" + name + "-log-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        ASSERT_NE(fd, -1);
        path = pattern;
        logFile = fd;
        logThreshold = LOG_DEBUG;
    }
    // Closes and removes the file; the log's file and threshold are put back.
    void Close() {
        ::close(logFile);
        logFile = savedFile;
        logThreshold = savedThreshold;
        std::remove(path.c_str());
    }
    std::string Text() const { return FileText(path); }
};
