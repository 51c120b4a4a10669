// Debugger output channel: texts meant for a developer watching the process, never for the
// application's own output.
#pragma once

// Writes the text to standard error when KESTROVA_DEBUG_OUTPUT is "1"; drops it otherwise.
void OutputDebugText(const char* text);
