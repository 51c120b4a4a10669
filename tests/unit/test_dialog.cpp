// The dialog layer: the two templates, the item functions on the window model, the scripted
// front-end, and the terminal front-end on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "resources/dialogs.h"

namespace {

// Linear search over the template's control array that returns the first control with the id, or
// nullptr, so tests can also check that a control is absent.
const DialogControl* FindControl(const DialogTemplate& t, int id) {
    for (size_t i = 0; i < t.controlCount; ++i) {
        if (t.controls[i].id == id) return &t.controls[i];
    }
    return nullptr;
}

// Checks both configuration templates against a table of expected name, caption, size and control
// count, then checks that looking up an id outside the table (103) gives nullptr.
TEST(DialogTemplates, TheTwoDialogs) {
    const struct {
        int resourceId;
        const char* name;
        const char* caption;
        int width, height;
        size_t controls;
    } cases[] = {
        {IDD_DLGDSNCFG1, "DlgDSNCfg1", "Kestrova ODBC Driver Connection", 265, 117, 11},
        {IDD_DLGDSNCFG2, "DlgDSNCfg2", "Kestrova ODBC Driver DSN Configuration", 265, 138, 13},
    };
    for (const auto& c : cases) {
        const DialogTemplate* t = FindDialogTemplate(c.resourceId);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, c.name);
        EXPECT_STREQ(t->caption, c.caption);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_STREQ(t->font, "MS Sans Serif");
        EXPECT_EQ(t->pointSize, 8);
        EXPECT_EQ(t->style, DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        // The count covers every control, including static labels and buttons, not only the edits.
        EXPECT_EQ(t->controlCount, c.controls);
        // Every edit follows the static text that labels it.
        for (size_t i = 0; i < t->controlCount; ++i) {
            if (t->controls[i].kind != ControlKind::Edit) continue;
            // An edit at index 0 would have no label before it, so ASSERT stops here instead of
            // reading controls[-1].
            ASSERT_GT(i, 0u);
            EXPECT_EQ(t->controls[i - 1].kind, ControlKind::Static);
            EXPECT_EQ(t->controls[i - 1].id, IDC_STATIC);
            // Masking with the three bits and comparing against them requires all three to be set,
            // while other style bits such as ES_NUMBER or ES_PASSWORD may also be present.
            EXPECT_EQ(t->controls[i].style & (WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP),
                      WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP);
        }
    }
    EXPECT_EQ(FindDialogTemplate(103), nullptr);
}

// Checks the field and button layout of the DSN configuration template, with positions and sizes
// compared in the template's own units.
TEST(DialogTemplates, ConfigurationControls) {
    const DialogTemplate& t = *FindDialogTemplate(IDD_DLGDSNCFG2);
    EXPECT_STREQ(t.controls[0].text, "&DSN Name");
    const struct {
        int id;
        ControlKind kind;
        const char* text;
        uint32_t style;  // bits that must be set
        int x, y, w, h;
    } cases[] = {
        {IDC_DSN_NAME, ControlKind::Edit, "", 0, 104, 13, 102, 12},
        {IDC_SERVER_HOST, ControlKind::Edit, "", 0, 104, 30, 102, 12},
        {IDC_PORT, ControlKind::Edit, "", ES_NUMBER, 104, 47, 48, 12},
        {IDC_USERNAME, ControlKind::Edit, "", 0, 104, 65, 102, 12},
        {IDC_PASSWORD, ControlKind::Edit, "", ES_PASSWORD, 104, 83, 102, 12},
        {IDC_TEST, ControlKind::Button, "Test", WS_TABSTOP, 48, 110, 50, 14},
        {IDOK, ControlKind::Button, "Save", BS_DEFPUSHBUTTON | WS_TABSTOP, 107, 110, 50, 14},
        {IDCANCEL, ControlKind::Button, "Cancel", WS_TABSTOP, 166, 110, 50, 14},
    };
    for (const auto& c : cases) {
        const DialogControl* control = FindControl(t, c.id);
        // Streaming c.id into each failure names the case that broke.
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->kind, c.kind) << c.id;
        EXPECT_STREQ(control->text, c.text) << c.id;
        EXPECT_EQ(control->style & c.style, c.style) << c.id;
        EXPECT_EQ(control->x, c.x) << c.id;
        EXPECT_EQ(control->y, c.y) << c.id;
        EXPECT_EQ(control->width, c.w) << c.id;
        EXPECT_EQ(control->height, c.h) << c.id;
    }
    EXPECT_EQ(FindControl(t, IDC_USERNAME)->style & (ES_PASSWORD | ES_NUMBER), 0u);
    // The connection dialog shares some ids with the configuration dialog but has its own layout
    // and texts, and it has no DSN name field.
    EXPECT_EQ(FindControl(*FindDialogTemplate(IDD_DLGDSNCFG1), IDC_CONN_TEST)->x, 49);
    EXPECT_STREQ(FindControl(*FindDialogTemplate(IDD_DLGDSNCFG1), IDOK)->text, "OK");
    EXPECT_EQ(FindControl(*FindDialogTemplate(IDD_DLGDSNCFG1), IDC_DSN_NAME), nullptr);
}

// Runs `body` on the window of a shown configuration dialog, at WM_INITDIALOG.
void OnWindow(void (*body)(DialogWindow*)) {
    // The procedure below is a captureless lambda turned into a function pointer, so it cannot
    // capture body; the static holds body instead, which means nested OnWindow calls would
    // overwrite it.
    static void (*run)(DialogWindow*);
    run = body;
    // A script that does nothing lets WM_INITDIALOG run body, after which the dialog is closed
    // with IDCANCEL, as the scripted tests show.
    SetDialogScript([](DialogSession&) {});
    auto proc = [](DialogWindow* dlg, uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t {
        if (message == WM_INITDIALOG) {
            run(dlg);
            return TRUE;
        }
        // The procedure has to end on IDCANCEL; one that refuses makes DialogBoxParam return -1,
        // and the check below would fail.
        if (message == WM_COMMAND && LowWord(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, proc, 0), IDCANCEL);
    // Removes the script so later tests that show a dialog do not run it.
    SetDialogScript(nullptr);
}

TEST(DialogItems, TextsNumbersAndLineLengths) {
    OnWindow([](DialogWindow* dlg) {
        EXPECT_TRUE(SetDlgItemText(dlg, IDC_SERVER_HOST, "host.example"));
        char buffer[64];
        // The count returned is the number of characters copied, without the terminator.
        EXPECT_EQ(GetDlgItemText(dlg, IDC_SERVER_HOST, buffer, sizeof buffer), 12);
        EXPECT_STREQ(buffer, "host.example");
        // A 5-byte buffer holds four characters plus the terminator, so "host.example" is cut to
        // "host" and the call returns 4.
        EXPECT_EQ(GetDlgItemText(dlg, IDC_SERVER_HOST, buffer, 5), 4);
        EXPECT_STREQ(buffer, "host");
        EXPECT_EQ(GetDlgItemLineLength(dlg, IDC_SERVER_HOST), 12);
        // A null text empties the item, so its line length drops to 0.
        EXPECT_TRUE(SetDlgItemText(dlg, IDC_SERVER_HOST, nullptr));
        EXPECT_EQ(GetDlgItemLineLength(dlg, IDC_SERVER_HOST), 0);

        // Single-line edits keep the first line of what they are given.
        EXPECT_TRUE(SetDlgItemText(dlg, IDC_USERNAME, "first\r\n[evil]\nDriver=/tmp/x.so"));
        // The text is cut at the first line break, so a value given to one field cannot add
        // further lines after it.
        EXPECT_EQ(GetDlgItemText(dlg, IDC_USERNAME, buffer, sizeof buffer), 5);
        EXPECT_STREQ(buffer, "first");

        // Unsigned formatting of the largest uint32_t gives all ten digits.
        EXPECT_TRUE(SetDlgItemInt(dlg, IDC_PORT, 4294967295u, false));
        EXPECT_EQ(GetDlgItemText(dlg, IDC_PORT, buffer, sizeof buffer), 10);
        EXPECT_STREQ(buffer, "4294967295");
        // With isSigned true the same bits are read as a signed 32-bit value, so the cast -7
        // prints as "-7".
        EXPECT_TRUE(SetDlgItemInt(dlg, IDC_PORT, static_cast<uint32_t>(-7), true));
        EXPECT_EQ(GetDlgItemText(dlg, IDC_PORT, buffer, sizeof buffer), 2);
        EXPECT_STREQ(buffer, "-7");

        // Unknown items and a null window fail.
        std::strcpy(buffer, "untouched");
        EXPECT_FALSE(SetDlgItemText(dlg, 4242, "x"));
        EXPECT_FALSE(SetDlgItemInt(dlg, 4242, 1, false));
        // For an unknown item, GetDlgItemText returns 0 and still writes an empty string into the
        // buffer, replacing "untouched".
        EXPECT_EQ(GetDlgItemText(dlg, 4242, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(GetDlgItemLineLength(dlg, 4242), 0);
        // Starting at true shows that a failed read writes false.
        bool translated = true;
        EXPECT_EQ(GetDlgItemInt(dlg, 4242, &translated, false), 0u);
        EXPECT_FALSE(translated);

        // SetWindowUserData returns the previous value, and a new window starts at 0.
        EXPECT_EQ(SetWindowUserData(dlg, 77), 0);
        EXPECT_EQ(SetWindowUserData(dlg, 78), 77);
        EXPECT_EQ(GetWindowUserData(dlg), 78);
    });
    // Every item function given a null window fails with false or 0.
    char buffer[8] = "x";
    EXPECT_FALSE(SetDlgItemText(nullptr, IDC_PORT, "1"));
    EXPECT_EQ(GetDlgItemText(nullptr, IDC_PORT, buffer, sizeof buffer), 0);
    // A null translated pointer is accepted.
    EXPECT_EQ(GetDlgItemInt(nullptr, IDC_PORT, nullptr, false), 0u);
    EXPECT_EQ(SetWindowUserData(nullptr, 5), 0);
    EXPECT_EQ(GetWindowUserData(nullptr), 0);
    EXPECT_FALSE(EndDialog(nullptr, 1));
}

// Blanks around the number are allowed, and a sign is accepted only as '-' on a signed read. Any
// other character, an inner space, or a value outside 0..4294967295 (unsigned) or
// -2147483648..2147483647 (signed) gives 0 with translated false.
TEST(DialogItems, NumbersFromText) {
    static const struct {
        const char* text;
        bool isSigned;
        uint32_t value;
        bool translated;
    } cases[] = {
        {"", false, 0, false},          {"0", false, 0, true},
        {" 42 ", false, 42, true},      {"\t8080", false, 8080, true},
        {"+5", false, 0, false},        {"12a", false, 0, false},
        {"1 2", false, 0, false},       {"-3", false, 0, false},
        {"-3", true, static_cast<uint32_t>(-3), true},
        {"4294967295", false, 4294967295u, true},
        {"4294967296", false, 0, false}, {"99999999999999999999", false, 0, false},
        {"2147483647", true, 2147483647u, true}, {"2147483648", true, 0, false},
        {"-2147483648", true, 0x80000000u, true}, {"-", true, 0, false},
    };
    OnWindow([](DialogWindow* dlg) {
        for (const auto& c : cases) {
            // Each case is stored in the port edit and then read back as a number.
            ASSERT_TRUE(SetDlgItemText(dlg, IDC_PORT, c.text));
            // Presetting translated to the opposite of the expected value proves that
            // GetDlgItemInt writes it every time.
            bool translated = !c.translated;
            EXPECT_EQ(GetDlgItemInt(dlg, IDC_PORT, &translated, c.isSigned), c.value) << c.text << " " << c.isSigned;
            EXPECT_EQ(translated, c.translated) << c.text;
        }
    });
}

TEST(DialogItems, TextIsNeverCutInsideACharacter) {
    OnWindow([](DialogWindow* dlg) {
        // The euro sign takes three bytes, so the stored text is five bytes long.
        ASSERT_TRUE(SetDlgItemText(dlg, IDC_SERVER_HOST, "ab\xe2\x82\xac"));  // "ab€"
        char buffer[5];
        // A 5-byte buffer has room for 4 bytes, and taking two bytes of the three-byte character
        // would leave a broken sequence, so the copy stops after "ab" and returns 2.
        EXPECT_EQ(GetDlgItemText(dlg, IDC_SERVER_HOST, buffer, sizeof buffer), 2);
        EXPECT_STREQ(buffer, "ab");
        char whole[6];
        // Six bytes hold all five bytes plus the terminator.
        EXPECT_EQ(GetDlgItemText(dlg, IDC_SERVER_HOST, whole, sizeof whole), 5);
    });
}

// ---- The scripted front-end ----

// A procedure that ends the dialog with the pressed button's id for IDOK and IDCANCEL, and records
// the commands it gets.
std::vector<int> commands;
// When true, RecordingProc ignores IDCANCEL, which shows what the front-end does with a procedure
// that will not end.
bool refuseCancel = false;
// WM_INITDIALOG stores lParam as the window's user data, and an lParam of 99 ends the dialog at
// once with 99. Each WM_COMMAND must be a button click, and its id is recorded before the
// procedure decides whether to end.
intptr_t RecordingProc(DialogWindow* dlg, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowUserData(dlg, lParam);
        if (lParam == 99) EndDialog(dlg, 99);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    EXPECT_EQ(HighWord(wParam), BN_CLICKED);
    commands.push_back(LowWord(wParam));
    if (LowWord(wParam) == IDOK || (LowWord(wParam) == IDCANCEL && !refuseCancel)) {
        // Ending with the whole wParam yields the plain button id only because its high word,
        // BN_CLICKED, is zero, as the IDOK result below requires.
        EndDialog(dlg, static_cast<intptr_t>(wParam));
        return TRUE;
    }
    return FALSE;
}

// Resets the globals shared by the scripted tests, and removes the script after each test so it
// cannot run during a later DialogBoxParam.
struct ScriptedDialog : ::testing::Test {
    void SetUp() override {
        commands.clear();
        refuseCancel = false;
    }
    void TearDown() override { SetDialogScript(nullptr); }
};

// The script runs after WM_INITDIALOG and acts as a person would: Type works only on edits, Press
// works only on buttons, and neither does anything once the procedure has called EndDialog.
TEST_F(ScriptedDialog, ButtonsReachTheProcedureUntilItEnds) {
    SetDialogScript([](DialogSession& dialog) {
        EXPECT_STREQ(dialog.Template().caption, "Kestrova ODBC Driver DSN Configuration");
        EXPECT_EQ(dialog.Text(IDOK), "Save");
        // Type also keeps only the first line of the text.
        EXPECT_TRUE(dialog.Type(IDC_SERVER_HOST, "h\nsecond line"));
        EXPECT_EQ(dialog.Text(IDC_SERVER_HOST), "h");
        EXPECT_FALSE(dialog.Type(IDOK, "x"));        // not an edit
        EXPECT_FALSE(dialog.Type(4242, "x"));
        // Press returns the procedure's result, or 0 when the procedure is not called.
        EXPECT_EQ(dialog.Press(IDC_PORT), 0);        // not a button: the procedure is not called
        EXPECT_EQ(dialog.Press(4242), 0);
        // IDC_TEST is recorded but does not end the dialog, so the procedure returns FALSE.
        EXPECT_EQ(dialog.Press(IDC_TEST), FALSE);
        EXPECT_FALSE(dialog.Ended());
        EXPECT_EQ(dialog.Press(IDOK), TRUE);
        EXPECT_TRUE(dialog.Ended());
        EXPECT_EQ(dialog.Press(IDCANCEL), 0);        // the dialog has ended
        EXPECT_FALSE(dialog.Type(IDC_SERVER_HOST, "y"));
    });
    // DialogBoxParam returns the value the procedure passed to EndDialog.
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, RecordingProc, 5), IDOK);
    // Only the two presses that reached the procedure are recorded.
    EXPECT_EQ(commands, (std::vector<int>{IDC_TEST, IDOK}));
}

TEST_F(ScriptedDialog, AScriptThatStopsClosesTheWindowAsCancel) {
    SetDialogScript([](DialogSession&) {});
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, RecordingProc, 5), IDCANCEL);
    EXPECT_EQ(commands, std::vector<int>{IDCANCEL});
    // A procedure that will not end leaves nobody to go on with the dialog.
    refuseCancel = true;
    commands.clear();
    // With refuseCancel set, the IDCANCEL sent after the script reaches the procedure once and is
    // refused, and DialogBoxParam returns -1 instead of waiting.
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, RecordingProc, 5), -1);
    EXPECT_EQ(commands, std::vector<int>{IDCANCEL});
}

// An unknown template id or a null procedure fails with -1 before any script runs. An lParam of 99
// ends the dialog during WM_INITDIALOG, so DialogBoxParam returns 99 with no script run and no
// command sent.
TEST_F(ScriptedDialog, DialogsThatCannotBeShownOrEndAtOnce) {
    bool ran = false;
    SetDialogScript([&](DialogSession&) { ran = true; });
    EXPECT_EQ(DialogBoxParam(nullptr, 4711, nullptr, RecordingProc, 5), -1);
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, nullptr, 5), -1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, RecordingProc, 99), 99);  // ended while filling
    EXPECT_FALSE(ran);
    EXPECT_TRUE(commands.empty());
}

// ---- The terminal front-end ----

// The person's side of a pseudo-terminal whose other side the dialog uses.
class PseudoTerminal {
public:
    // Opens the master side, grants and unlocks it, then opens the slave side by name; any failure
    // aborts, because a constructor has no error to return. O_NOCTTY keeps either side from
    // becoming the test's controlling terminal.
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ == -1 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ == -1) std::abort();
    }
    ~PseudoTerminal() {
        ::close(slave_);
        ::close(master_);
    }
    // The slave descriptor is the one handed to DialogBoxParamOnTerminal.
    int slave() const { return slave_; }
    // The name lets a forked child open the terminal again as its controlling terminal.
    std::string name() const { return ::ptsname(master_); }

    // Reads what the dialog writes until `needle` shows (within ten seconds); true when it did.
    bool ReadUntil(const std::string& needle) {
        // The ten-second deadline bounds the wait on a dialog that never prints the text.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The search starts at from_, so text matched by an earlier call cannot satisfy a later
        // one, and each prompt must be printed again.
        while (seen_.find(needle, from_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master_, POLLIN, 0};
            // Polling for 100 ms at a time keeps the deadline checked while nothing arrives, and a
            // failed poll just retries.
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[512];
            ssize_t n = ::read(master_, chunk, sizeof chunk);
            // An empty or failed read ends the wait with false.
            if (n <= 0) return false;
            seen_.append(chunk, static_cast<size_t>(n));
        }
        // Moves past the match, so the next wait looks only at newer output.
        from_ = seen_.find(needle, from_) + needle.size();
        return true;
    }
    // The whole text must go out in one write; a short write fails the test.
    void Type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    // seen keeps everything read so far, including output before from_.
    const std::string& seen() const { return seen_; }

private:
    // from_ is the offset just after the last matched needle.
    int master_ = -1, slave_ = -1;
    std::string seen_;
    size_t from_ = 0;
};

// These are the tails of the two prompts the terminal front-end prints: one when it waits for a
// choice, one when it waits for a field's new value. The tests sync on them.
constexpr char kChoice[] = "button's letter to press it: ";
constexpr char kValue[] = "(Enter alone empties it): ";

// At each WM_COMMAND, texts receives the five field values followed by the command id as a decimal
// string.
std::vector<std::string> texts;
// At init, one field gets a text holding an escape character, to check what reaches the terminal,
// and the password field gets a stored value, to check that it is masked.
intptr_t FormProc(DialogWindow* dlg, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        SetDlgItemText(dlg, IDC_DSN_NAME, "old name");
        SetDlgItemText(dlg, IDC_SERVER_HOST, "a\x1b[31mb");
        SetDlgItemText(dlg, IDC_PASSWORD, "stored secret");
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    texts.clear();
    char buffer[256];
    for (int id : {IDC_DSN_NAME, IDC_SERVER_HOST, IDC_PORT, IDC_USERNAME, IDC_PASSWORD}) {
        GetDlgItemText(dlg, id, buffer, sizeof buffer);
        texts.push_back(buffer);
    }
    // The low word of wParam is the id of the pressed button.
    texts.push_back(std::to_string(LowWord(wParam)));
    if (LowWord(wParam) == IDOK || LowWord(wParam) == IDCANCEL) {
        EndDialog(dlg, LowWord(wParam));
        return TRUE;
    }
    return FALSE;
}

TEST(TerminalDialog, APersonFillsTheFormAndTheEchoOfThePasswordIsOff) {
    PseudoTerminal tty;
    intptr_t result = 0;
    // The dialog blocks on terminal reads, so it runs on its own thread while the test acts as the
    // person through the master side.
    std::thread dialog([&] { result = DialogBoxParamOnTerminal(tty.slave(), IDD_DLGDSNCFG2, FormProc, 0); });
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    // Everything printed up to the first choice prompt is the form itself.
    const std::string form = tty.seen();
    EXPECT_NE(form.find("Kestrova ODBC Driver DSN Configuration"), std::string::npos);
    EXPECT_NE(form.find("1. DSN Name:    old name"), std::string::npos) << form;
    // The escape byte is shown as '?'.
    EXPECT_NE(form.find("2. Server Host: a?[31mb"), std::string::npos) << form;  // no escape reaches the terminal
    // The password is shown as asterisks, and its stored text is never printed.
    EXPECT_NE(form.find("5. Password:    ********"), std::string::npos) << form;
    EXPECT_NE(form.find("[T] Test  [S] Save  [C] Cancel"), std::string::npos) << form;
    EXPECT_EQ(form.find("stored secret"), std::string::npos);

    // A field is chosen by its number, and then its new value is typed.
    tty.Type("1\n");
    ASSERT_TRUE(tty.ReadUntil(kValue));
    tty.Type("my dsn\n");
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    tty.Type("3\n");
    ASSERT_TRUE(tty.ReadUntil(kValue));
    // "80a" is rejected for the number-only port field and leaves it unchanged; the next choice, "
    // 3 ", shows that blanks around a choice are accepted.
    tty.Type("80a\n");
    ASSERT_TRUE(tty.ReadUntil("Only digits can be typed here; left unchanged."));
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    tty.Type(" 3 \n");
    ASSERT_TRUE(tty.ReadUntil(kValue));
    tty.Type("8080\n");
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    tty.Type("5\n");
    // The password prompt starts with "Password ", and the echo of this line is off.
    ASSERT_TRUE(tty.ReadUntil("Password " + std::string(kValue)));
    tty.Type("hunter2\n");
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    // 9 matches no field or button.
    tty.Type("9\n");
    ASSERT_TRUE(tty.ReadUntil("No such field or button."));
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    // A lowercase letter presses Test, which the procedure records without ending. The user name,
    // never set, reads back empty, and the escape text is still stored unchanged.
    tty.Type("t\n");
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    EXPECT_EQ(texts, (std::vector<std::string>{"my dsn", "a\x1b[31mb", "8080", "", "hunter2", "1005"}));
    // Save ends the dialog with IDOK, and its command is the last one recorded.
    tty.Type("S\n");
    dialog.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(texts.back(), "1");
    // The typed password never appears in the terminal output.
    EXPECT_EQ(tty.seen().find("hunter2"), std::string::npos) << tty.seen();
    EXPECT_NE(tty.seen().find("my dsn"), std::string::npos);  // other fields echo as typed
}

TEST(TerminalDialog, TheEndOfTheInputClosesTheWindow) {
    PseudoTerminal tty;
    intptr_t result = 0;
    std::thread dialog([&] { result = DialogBoxParamOnTerminal(tty.slave(), IDD_DLGDSNCFG2, FormProc, 0); });
    ASSERT_TRUE(tty.ReadUntil(kChoice));
    tty.Type("\x04");  // end of input at the start of a line
    dialog.join();
    EXPECT_EQ(result, IDCANCEL);
    // The end of the input reaches the procedure as IDCANCEL, which the procedure ends with.
    EXPECT_EQ(texts.back(), "2");
    // An invalid terminal descriptor fails with -1.
    EXPECT_EQ(DialogBoxParamOnTerminal(-1, IDD_DLGDSNCFG2, FormProc, 0), -1);
}

TEST(TerminalDialog, AProcessInTheBackgroundOfItsTerminalDoesNotShowTheDialog) {
    PseudoTerminal tty;
    // With no script installed, DialogBoxParam has no scripted front-end to use here.
    SetDialogScript(nullptr);
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A session whose controlling terminal is the pseudo-terminal, with this process in front.
        ::setsid();
        // Opening the pseudo-terminal without O_NOCTTY after setsid makes it the new session's
        // controlling terminal. The exit codes are: 3 for a setup failure, 2 when the dialog
        // stopped on a read, 1 when it was shown, 4 for an abnormal end, and 0 for a pass.
        int fd = ::open(tty.name().c_str(), O_RDWR);
        if (fd == -1 || ::tcgetpgrp(fd) != ::getpgrp()) ::_exit(3);
        pid_t background = ::fork();
        if (background == 0) {
            ::setpgid(0, 0);  // a process group of its own: the background of the terminal
            ::_exit(DialogBoxParam(nullptr, IDD_DLGDSNCFG2, nullptr, FormProc, 0) == -1 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(background, &status, WUNTRACED);
        // WUNTRACED makes waitpid report a stop caused by reading the terminal from the
        // background, and the stopped grandchild is killed so that nothing is left running.
        if (WIFSTOPPED(status)) {  // stopped for reading the terminal from the background
            ::kill(background, SIGKILL);
            ::waitpid(background, &status, 0);
            ::_exit(2);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 0 means the background process got -1 from DialogBoxParam without stopping on the terminal.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
