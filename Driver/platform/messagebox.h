// Message boxes without a desktop: the text goes to standard error as one line, or to a sink that
// tests install, and the box answers as if its OK button was pressed.
#pragma once

#include <functional>
#include <string>

constexpr int kMessageBoxOk = 1;  // IDOK

// Shows a message with a single OK button and answers the button that closed it.
int MessageBoxOk(const std::string& caption, const std::string& text);

// Replaces where message texts go; an empty function restores standard error.
using MessageSink = std::function<void(const std::string& caption, const std::string& text)>;
void SetMessageSink(MessageSink sink);
