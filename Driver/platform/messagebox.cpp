/*
 * Routes each message to the installed sink or, with none, to one flushed line on standard error,
 * then answers OK; the sink is process-wide and guarded by one mutex.
 */
#include "platform/messagebox.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkMutex;
MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}
}  // namespace

void SetMessageSink(MessageSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    Sink() = std::move(sink);
}

int MessageBoxOk(const std::string& caption, const std::string& text) {
    // Copying the sink under the lock and calling it after release lets a sink run long or call
    // SetMessageSink without deadlock.
    MessageSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = Sink();
    }
    if (sink) {
        sink(caption, text);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    }
    return kMessageBoxOk;
}
