// An open file descriptor owned by one scope.
#pragma once

#include <unistd.h>

// Closes the descriptor when it goes out of scope, unless it was released; -1 holds nothing.
struct FileDescriptor {
    int fd;
    explicit FileDescriptor(int f) : fd(f) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd != -1) ::close(fd);
    }
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
};
