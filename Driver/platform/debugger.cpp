/*
 * Writes developer text to standard error only while KESTROVA_DEBUG_OUTPUT is exactly "1",
 * rechecked on each call.
 */
#include "platform/debugger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void OutputDebugText(const char* text) {
    if (text == nullptr) return;
    const char* on = std::getenv("KESTROVA_DEBUG_OUTPUT");
    if (on == nullptr || std::strcmp(on, "1") != 0) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
