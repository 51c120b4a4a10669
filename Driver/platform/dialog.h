// Modal dialogs without a desktop: a window model built from a dialog template, the dialog functions
// a dialog procedure calls on it, and two front-ends that let someone fill it in.
//
// A dialog is shown with DialogBoxParam: the procedure receives WM_INITDIALOG with the caller's
// parameter, then one WM_COMMAND per pressed button, until it calls EndDialog; DialogBoxParam then
// answers the value given to EndDialog. Who presses the buttons:
//   - the scripted front-end, when a script is installed (SetDialogScript): tests type into the
//     edits and press buttons through a DialogSession;
//   - otherwise the terminal front-end: the form is shown on the controlling terminal (/dev/tty)
//     when the process runs in its foreground, and a person picks a field to type into or a button
//     to press there;
//   - without either, the dialog cannot be shown and the answer is -1, without a WM_INITDIALOG.
// When the script ends, or the terminal's input ends, while the dialog is still open, the window is
// closed as its close box would: the procedure gets WM_COMMAND IDCANCEL; if it still does not end the
// dialog, the answer is -1.
//
// Edits are single-line: a text put into one keeps only its first line. Texts of password edits
// (ES_PASSWORD) are never shown on the terminal nor echoed while typed, and every edit's text is wiped
// from memory when the window goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "resources/dialogs.h"

struct DialogWindow;  // the window model of one shown dialog

// What dialog procedures and ConfigDSN answer.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t BN_CLICKED = 0;

// A dialog procedure: TRUE (1) when it handled the message, FALSE (0) otherwise.
using DialogProc = intptr_t (*)(DialogWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

inline uint16_t LowWord(uintptr_t value) { return static_cast<uint16_t>(value & 0xffffu); }
inline uint16_t HighWord(uintptr_t value) { return static_cast<uint16_t>((value >> 16) & 0xffffu); }

// Shows the template `resourceId` modally and answers the value given to EndDialog, or -1 when the
// template is unknown, the procedure is null or there is nobody to show the dialog to. `module` and
// `parent` are accepted for the caller's sake; there is no window for them to name.
intptr_t DialogBoxParam(void* module, int resourceId, void* parent, DialogProc proc, intptr_t initParam);

// The same on an open terminal (the terminal front-end alone, without looking for a script).
intptr_t DialogBoxParamOnTerminal(int terminalFd, int resourceId, DialogProc proc, intptr_t initParam);

// Ends the dialog with `result` once the current message has been handled. False for a null window.
bool EndDialog(DialogWindow* dialog, intptr_t result);

// Sets an item's text; false for a null window or an id that names no control.
bool SetDlgItemText(DialogWindow* dialog, int id, const char* text);
// Sets an item's text to the decimal form of `value` (as a signed number when `isSigned`).
bool SetDlgItemInt(DialogWindow* dialog, int id, uint32_t value, bool isSigned);
// Copies at most size - 1 bytes of an item's text and a NUL (never cutting a UTF-8 character) and
// answers the bytes copied; 0 with an empty buffer for an unknown item.
int GetDlgItemText(DialogWindow* dialog, int id, char* buffer, int size);
// The item's text as a number: blanks around it are allowed, then decimal digits (after a "-" when
// `isSigned`). Anything else, no digit or a number out of range gives 0 with *translated false.
// `translated` may be null.
uint32_t GetDlgItemInt(DialogWindow* dialog, int id, bool* translated, bool isSigned);
// The length in bytes of an edit's first line (EM_LINELENGTH for line 0); 0 for an unknown item.
int GetDlgItemLineLength(DialogWindow* dialog, int id);

// Keeps one value with the window (DWLP_USER) and answers the previous one; 0 for a null window.
intptr_t SetWindowUserData(DialogWindow* dialog, intptr_t value);
intptr_t GetWindowUserData(DialogWindow* dialog);

// What a script sees of a dialog that is shown.
class DialogSession {
public:
    explicit DialogSession(DialogWindow& window) : window_(window) {}
    const DialogTemplate& Template() const;
    // The control's current text ("" for an unknown id).
    std::string Text(int id) const;
    // Types over an edit's text, as a person would (first line only). False for anything but an
    // edit of an open dialog.
    bool Type(int id, std::string_view text);
    // Presses a button: the procedure's answer to the WM_COMMAND, or 0 without calling it when the id
    // is not a button of an open dialog.
    intptr_t Press(int id);
    bool Ended() const;

private:
    DialogWindow& window_;
};

// Installs the script that fills in every dialog shown from now on; an empty function removes it. The
// script runs once per DialogBoxParam, after WM_INITDIALOG.
using DialogScript = std::function<void(DialogSession& session)>;
void SetDialogScript(DialogScript script);
