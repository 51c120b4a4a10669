/*
 * Runs modal dialogs without a window system: a DialogWindow copies a template's controls and
 * keeps each one's current text, which the dialog functions read and change. DialogBoxParam copies
 * the installed script under a lock and hands the window to it through a DialogSession; without a
 * script, the terminal front-end renders the form on the controlling terminal and turns typed
 * lines into edits and button presses. Either way WM_INITDIALOG comes first, and each press
 * reaches the procedure as WM_COMMAND through Command. EndDialog only marks the window ended,
 * which stops the front-end's loop, and a dialog still open then is closed with IDCANCEL.
 */
#include "platform/dialog.h"

#include <fcntl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// One shown dialog, living on the stack of the call that shows it; its address is the handle the
// procedure and the dialog functions receive.
struct DialogWindow {
    struct Control {
        const DialogControl* control;
        std::string text;
    };

    const DialogTemplate* dialogTemplate = nullptr;
    DialogProc proc = nullptr;
    std::vector<Control> controls;
    intptr_t userData = 0;
    // Set only by EndDialog; once true, Command drops presses and the front-end loops stop.
    bool ended = false;
    intptr_t result = -1;

    DialogWindow(const DialogTemplate& t, DialogProc p) : dialogTemplate(&t), proc(p) {
        controls.reserve(t.controlCount);
        for (size_t i = 0; i < t.controlCount; ++i) {
            const DialogControl& c = t.controls[i];
            // An edit starts empty whatever its template text; other controls show their template
            // text.
            controls.push_back({&c, c.kind == ControlKind::Edit ? std::string() : std::string(c.text)});
        }
    }
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    ~DialogWindow() {
        // Zeroes each text before the strings free it, so typed passwords do not linger in freed
        // memory.
        for (Control& c : controls) Wipe(c.text);
    }

    static void Wipe(std::string& text) {
        if (!text.empty()) ::explicit_bzero(text.data(), text.size());
        text.clear();
    }

    // Linear search in template order: with duplicate ids the first control wins.
    Control* Find(int id) {
        for (Control& c : controls) {
            if (c.control->id == id) return &c;
        }
        return nullptr;
    }

    // Replaces a control's text; an edit keeps only the first line, as a single-line edit does.
    void Put(Control& c, std::string_view text) {
        // "abc\r\ndef" keeps "abc"; with no line end find_first_of gives npos and the whole text
        // stays.
        if (c.control->kind == ControlKind::Edit) text = text.substr(0, text.find_first_of("\r\n"));
        // Zeroed first because assign may move the text to a new block and leave the old bytes
        // behind.
        Wipe(c.text);
        c.text.assign(text.data(), text.size());
    }

    // Delivers a button press to the procedure.
    intptr_t Command(int id) {
        if (ended || proc == nullptr) return 0;
        // The id goes in the low word and the notification in the high word, as LowWord and
        // HighWord read them; id 2 gives 0x00000002 since BN_CLICKED is 0.
        uintptr_t wParam = static_cast<uint16_t>(id) | (static_cast<uintptr_t>(BN_CLICKED) << 16);
        try {
            return proc(this, WM_COMMAND, wParam, 0);
        } catch (...) {
            // An exception from the procedure ends here, and the press counts as unhandled.
            return 0;
        }
    }

    // Closing the window without a button is its Cancel; a procedure that refuses it leaves nobody
    // to go on with the dialog.
    intptr_t Close() {
        if (!ended) Command(IDCANCEL);
        return ended ? result : -1;
    }
};

namespace {

// Guards only the installed script; DialogBoxParam runs a copy taken under it, so a script may
// call SetDialogScript without deadlocking.
std::mutex scriptMutex;
DialogScript& Script() {
    static DialogScript script;
    return script;
}

// Creates the window and lets the procedure fill it; false when it ended the dialog right away.
bool InitDialog(DialogWindow& window, intptr_t initParam) {
    try {
        // The procedure may call EndDialog here, and then no front-end runs.
        window.proc(&window, WM_INITDIALOG, 0, initParam);
    } catch (...) {
        // a procedure that fails to fill the dialog still shows it
    }
    return !window.ended;
}

// ---- Terminal front-end ----

// Line input and output on the terminal.
class Terminal {
public:
    explicit Terminal(int fd) : fd_(fd) {}

    // Retries writes interrupted by a signal; false on an error or a zero-byte write, with the
    // text maybe partly out.
    bool Write(std::string_view text) const {
        while (!text.empty()) {
            ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // One line without its end; false at the end of the input or on a read error. Bytes beyond
    // kLineMax are dropped.
    bool ReadLine(std::string& line) const {
        // One byte per read, so nothing past the newline is taken from the descriptor; at the end
        // of input a line without its newline is dropped.
        line.clear();
        for (;;) {
            char c;
            ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (c == '\n') break;
            // An overlong line is still consumed up to its newline, so its tail does not become
            // the next answer.
            if (line.size() < kLineMax) line.push_back(c);
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    int fd() const { return fd_; }

private:
    static constexpr size_t kLineMax = 4096;
    int fd_;
};

// Turns the terminal's echo off for the lifetime of the object (the line end is still echoed), and
// keeps an interrupt key from ending the process with the echo still off.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        struct termios quiet = saved_;
        // Without ISIG, Ctrl-C arrives as the byte 0x03 in the line instead of as a signal, and
        // EditField leaves the field unchanged on it; ECHONL keeps the newline echoed.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
        quiet.c_lflag |= ECHONL;
        // The destructor restores only when this change took; on a descriptor that is not a
        // terminal tcgetattr fails and nothing is touched.
        active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }

private:
    int fd_;
    struct termios saved_ {};
    bool active_ = false;
};

// A text made safe to print: control bytes would act on the terminal, so they show as "?".
std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up stay, so UTF-8 passes; "a\tb" shows as "a?b".
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return shown;
}

// A label or button text without its mnemonic marks ("&&" stands for "&").
std::string WithoutMnemonic(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '&') {
            // "&Save" gives "Save" and "A&&B" gives "A&B"; a trailing "&" is dropped.
            if (p[1] != '&') continue;
            ++p;
        }
        out.push_back(*p);
    }
    return out;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The form as the terminal shows it: the edits, numbered and labelled by the static text before
// them, and the buttons, each with a letter to press it.
struct TerminalForm {
    struct Field {
        DialogWindow::Control* control;
        std::string label;
    };
    struct Button {
        int id;
        char key;
        std::string text;
    };
    std::vector<Field> fields;
    std::vector<Button> buttons;

    explicit TerminalForm(DialogWindow& window) {
        std::string label;
        for (DialogWindow::Control& c : window.controls) {
            switch (c.control->kind) {
                case ControlKind::Static:
                    label = WithoutMnemonic(c.control->text);
                    break;
                case ControlKind::Edit:
                    // The pending label serves one edit only; an edit without a static before it
                    // is called "Field".
                    fields.push_back({&c, label.empty() ? "Field" : label});
                    label.clear();
                    break;
                case ControlKind::Button:
                    AddButton(c.control->id, c.control->text);
                    break;
            }
        }
    }

    void AddButton(int id, const char* text) {
        std::string shown = WithoutMnemonic(text);
        // 0 means no key: the button shows as "[ ]" and cannot be pressed from the terminal.
        char key = 0;
        // The marked mnemonic first, then the first letter or digit not taken yet.
        if (const char* mark = std::strchr(text, '&'); mark != nullptr && IsAsciiAlnum(mark[1])) key = UpperAscii(mark[1]);
        // After "&OK", a button "&Options" finds O taken and falls back to P, so keys other than 0
        // never repeat.
        if (key == 0 || Taken(key)) {
            key = 0;
            for (char c : shown) {
                if (IsAsciiAlnum(c) && !Taken(UpperAscii(c))) {
                    key = UpperAscii(c);
                    break;
                }
            }
        }
        buttons.push_back({id, key, shown});
    }

    bool Taken(char key) const {
        for (const Button& b : buttons) {
            if (b.key == key) return true;
        }
        return false;
    }

    std::string Render(const DialogTemplate& t) const {
        std::string out = "\n";
        out += t.caption;
        out += "\n";
        size_t width = 0;
        // Pads labels to the widest one plus a space: with "Name" and "Password", "Name:" gets
        // five spaces.
        for (const Field& f : fields) width = std::max(width, f.label.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            out += "  " + std::to_string(i + 1) + ". " + f.label + ":" + std::string(width - f.label.size() + 1, ' ');
            if (f.control->control->style & ES_PASSWORD) {
                // Eight stars whatever the length, so the screen shows only whether a password is
                // set.
                out += f.control->text.empty() ? "" : "********";
            } else {
                out += Printable(f.control->text);
            }
            out += "\n";
        }
        out += " ";
        for (const Button& b : buttons) {
            out += "  [";
            out += b.key != 0 ? b.key : ' ';
            out += "] " + b.text;
        }
        out += "\nField number to change it, or a button's letter to press it: ";
        return out;
    }
};

// Reads a new text for one edit. False when the input has ended.
bool EditField(const Terminal& terminal, DialogWindow& window, const TerminalForm::Field& field) {
    const uint32_t style = field.control->control->style;
    std::string prompt = field.label + " (Enter alone empties it): ";
    std::string line;
    bool read;
    if (style & ES_PASSWORD) {
        EchoOff quiet(terminal.fd());  // off before the prompt, so nothing typed after it shows
        terminal.Write(prompt);
        read = terminal.ReadLine(line);
    } else {
        terminal.Write(prompt);
        read = terminal.ReadLine(line);
    }
    if (read) {
        // 0x03 is Ctrl-C as it arrives with ISIG off; it cancels the entry.
        if (line.find('\x03') != std::string::npos) {
            terminal.Write("Left unchanged.\n");
        } else if ((style & ES_NUMBER) && line.find_first_not_of("0123456789") != std::string::npos) {
            terminal.Write("Only digits can be typed here; left unchanged.\n");
        } else {
            // Reached by an empty line too, so Enter alone empties even a numeric field.
            window.Put(*field.control, line);
        }
    }
    // Zeroed on every path, refused and cancelled entries included.
    DialogWindow::Wipe(line);
    return read;
}

intptr_t RunOnTerminal(DialogWindow& window, int fd) {
    Terminal terminal(fd);
    TerminalForm form(window);
    std::string line;
    while (!window.ended) {
        if (!terminal.Write(form.Render(*window.dialogTemplate)) || !terminal.ReadLine(line)) break;
        std::string choice = line;
        size_t first = choice.find_first_not_of(" \t");
        size_t last = choice.find_last_not_of(" \t");
        choice = first == std::string::npos ? std::string() : choice.substr(first, last - first + 1);
        if (choice.empty()) continue;
        if (choice.find_first_not_of("0123456789") == std::string::npos) {
            // Three digits cannot overflow stoul; a longer number becomes 0 and, like "0", fails
            // the range check.
            size_t index = choice.size() <= 3 ? static_cast<size_t>(std::stoul(choice)) : 0;
            if (index >= 1 && index <= form.fields.size()) {
                if (!EditField(terminal, window, form.fields[index - 1])) break;
                continue;
            }
        } else if (choice.size() == 1) {
            const TerminalForm::Button* pressed = nullptr;
            for (const TerminalForm::Button& b : form.buttons) {
                // Case-insensitive: "p" presses the button keyed P.
                if (b.key != 0 && b.key == UpperAscii(choice[0])) pressed = &b;
            }
            if (pressed != nullptr) {
                window.Command(pressed->id);
                continue;
            }
        }
        terminal.Write("No such field or button.\n");
    }
    // The input ended or a write failed with the dialog still open; Close sends Cancel next.
    if (!window.ended) terminal.Write("\n");
    return window.Close();
}

// The controlling terminal, closed when the object goes away; -1 when the process has none, or runs
// in the background of it (reading the terminal there would stop the process until someone brings it
// to the foreground).
class ControllingTerminal {
public:
    // O_NOCTTY keeps the open from acquiring a controlling terminal; a process without one fails
    // the open, and fd_ is -1.
    ControllingTerminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ != -1 && ::tcgetpgrp(fd_) != ::getpgrp()) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;
    ~ControllingTerminal() {
        if (fd_ != -1) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

intptr_t DialogBoxParamOnTerminal(int terminalFd, int resourceId, DialogProc proc, intptr_t initParam) {
    const DialogTemplate* t = FindDialogTemplate(resourceId);
    // Checked before WM_INITDIALOG, so a refused call never reaches the procedure.
    if (t == nullptr || proc == nullptr || terminalFd < 0) return -1;
    DialogWindow window(*t, proc);
    // A dialog ended during WM_INITDIALOG gives back its EndDialog value, and the form never
    // shows.
    if (!InitDialog(window, initParam)) return window.result;
    return RunOnTerminal(window, terminalFd);
}

intptr_t DialogBoxParam(void*, int resourceId, void*, DialogProc proc, intptr_t initParam) {
    const DialogTemplate* t = FindDialogTemplate(resourceId);
    if (t == nullptr || proc == nullptr) return -1;
    // A script that installs another script while it runs keeps running itself; the new one serves
    // later dialogs.
    DialogScript script;
    {
        std::lock_guard<std::mutex> lock(scriptMutex);
        script = Script();
    }
    if (script) {
        DialogWindow window(*t, proc);
        if (!InitDialog(window, initParam)) return window.result;
        DialogSession session(window);
        script(session);
        // A dialog the script left open is closed with Cancel.
        return window.Close();
    }
    ControllingTerminal terminal;
    // No script and no foreground terminal: -1 without any message to the procedure.
    if (terminal.fd() == -1) return -1;
    return DialogBoxParamOnTerminal(terminal.fd(), resourceId, proc, initParam);
}

void SetDialogScript(DialogScript script) {
    std::lock_guard<std::mutex> lock(scriptMutex);
    Script() = std::move(script);
}

bool EndDialog(DialogWindow* dialog, intptr_t result) {
    if (dialog == nullptr) return false;
    // Only marks the window; the front-end sees it once the current message returns.
    dialog->ended = true;
    dialog->result = result;
    return true;
}

bool SetDlgItemText(DialogWindow* dialog, int id, const char* text) {
    if (dialog == nullptr) return false;
    DialogWindow::Control* c = dialog->Find(id);
    if (c == nullptr) return false;
    dialog->Put(*c, text != nullptr ? text : "");
    return true;
}

bool SetDlgItemInt(DialogWindow* dialog, int id, uint32_t value, bool isSigned) {
    char text[16];
    if (isSigned) {
        // The bits are read as signed, so 0xFFFFFFFF shows "-1"; 16 bytes hold "-2147483648" and
        // its NUL.
        std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(value));
    } else {
        std::snprintf(text, sizeof text, "%" PRIu32, value);
    }
    return SetDlgItemText(dialog, id, text);
}

int GetDlgItemText(DialogWindow* dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    DialogWindow::Control* c = dialog != nullptr ? dialog->Find(id) : nullptr;
    if (c == nullptr) return 0;
    const std::string& text = c->text;
    // For "hé" stored as h, 0xC3, 0xA9 with size 3, n starts at 2 on the continuation byte 0xA9
    // and drops to 1: "h", answer 1.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // Cut before a character whose bytes do not all fit.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

uint32_t GetDlgItemInt(DialogWindow* dialog, int id, bool* translated, bool isSigned) {
    if (translated != nullptr) *translated = false;
    DialogWindow::Control* c = dialog != nullptr ? dialog->Find(id) : nullptr;
    if (c == nullptr) return 0;
    const std::string& text = c->text;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (isSigned && i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked at each digit, so the 64-bit value never wraps.
        if (value > UINT32_MAX) return 0;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // "12a" and "-" give 0: at least one digit, then blanks only.
    if (digits == 0 || i != text.size()) return 0;
    // Signed accepts down to -2147483648 and up to 2147483647; unsigned takes no sign, up to
    // 4294967295.
    if (isSigned && value > (negative ? uint64_t{0x80000000u} : uint64_t{INT32_MAX})) return 0;
    if (translated != nullptr) *translated = true;
    // "-5" gives 0xFFFFFFFB; the negation in 64 bits lets "-2147483648" give 0x80000000.
    return negative ? static_cast<uint32_t>(-static_cast<int64_t>(value)) : static_cast<uint32_t>(value);
}

int GetDlgItemLineLength(DialogWindow* dialog, int id) {
    DialogWindow::Control* c = dialog != nullptr ? dialog->Find(id) : nullptr;
    if (c == nullptr) return 0;
    // With no line end find_first_of gives npos and min keeps the whole length; "ab\ncd" gives 2.
    return static_cast<int>(std::min(c->text.find_first_of("\r\n"), c->text.size()));
}

intptr_t SetWindowUserData(DialogWindow* dialog, intptr_t value) {
    if (dialog == nullptr) return 0;
    intptr_t previous = dialog->userData;
    dialog->userData = value;
    return previous;
}

intptr_t GetWindowUserData(DialogWindow* dialog) { return dialog != nullptr ? dialog->userData : 0; }

const DialogTemplate& DialogSession::Template() const { return *window_.dialogTemplate; }

std::string DialogSession::Text(int id) const {
    DialogWindow::Control* c = window_.Find(id);
    return c != nullptr ? c->text : std::string();
}

bool DialogSession::Type(int id, std::string_view text) {
    DialogWindow::Control* c = window_.Find(id);
    if (window_.ended || c == nullptr || c->control->kind != ControlKind::Edit) return false;
    window_.Put(*c, text);
    return true;
}

intptr_t DialogSession::Press(int id) {
    DialogWindow::Control* c = window_.Find(id);
    if (c == nullptr || c->control->kind != ControlKind::Button) return 0;
    // Command answers 0 without calling the procedure once the dialog has ended.
    return window_.Command(id);
}

bool DialogSession::Ended() const { return window_.ended; }
