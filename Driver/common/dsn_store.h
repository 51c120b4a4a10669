// The one gate to the data-source settings in "ODBC.INI". Every key is read and written through the
// ODBC installer as it stands, except "PWD" (any case): the password is stored only encrypted, as
// upper-case hexadecimal text, and handed to the rest of the driver only in clear.
//
// The encryption is Crypto++'s password-based DefaultEncryptorWithMAC (AES-128, SHA-256 key
// derivation with an 8-byte salt and 2500 iterations, HMAC-SHA256) under a passphrase that is a
// driver setting: key "Passphrase" of the section "Kestrova ODBC Driver" in "ODBCINST.INI", with the
// built-in default under which existing data sources were stored.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

constexpr const char* kDriverSection = "Kestrova ODBC Driver";  // the driver's section in ODBCINST.INI
constexpr const char* kOdbcIni = "ODBC.INI";
constexpr const char* kOdbcInstIni = "ODBCINST.INI";
constexpr const char* kPassphraseKey = "Passphrase";
constexpr const char* kDefaultPassphrase = "Tq8#Lm2!Rz7@Wn4%Hk5v";
// Buffer through which a stored password text is read: at most 999 characters of it are seen.
constexpr int kStoredPasswordBuffer = 1000;

// Reads one key of `section` in `file` into the caller's buffer of `size` bytes and returns the
// installer's count. For every key but "PWD" this is exactly the installer's read: the value, or the
// default when the key is absent, NUL-terminated. For "PWD" the stored text is decrypted and the
// clear password copied into the buffer (at most size - 1 bytes and a NUL); the result is then the
// count of the stored, encrypted text, so a result above 0 means the key is present and not empty.
// A stored password that does not decrypt (another passphrase, a damaged text) reads as the empty
// text with result 0. An empty section name names no data source: the default is read back. Never
// throws.
int ReadDSNSetting(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                   const char* file);

// Writes one key (a null value deletes it); "PWD" (any case) is written encrypted. Returns the
// installer's result: non-zero for success, 0 for a failure (also for an empty or null section name,
// a section, key or plain value that holds a line break, when the password could not be encrypted or
// the file may not hold it (PrepareOdbcIniForPassword), or when the "KEY=value" line to store,
// password encrypted, is longer than the 999 bytes the installer keeps). Never throws.
int WriteDSNSetting(const char* section, const char* key, const char* value, const char* file);

// True when the text holds a CR or LF: written into "ODBC.INI" it would end the line and begin another
// (a user id "carol\n[evil]" would add a section).
bool HoldsLineBreak(const char* text);

// The upper-case hexadecimal form of the encrypted bytes of `plaintext` (up to its NUL; null is the
// empty text). Each call draws a new salt, so two encryptions of one text differ.
std::string EncryptPassword(const char* plaintext, const char* passphrase);

// The clear text of `hexText`; a null or empty text gives the empty string. Throws a Crypto++
// exception when the passphrase does not match or the MAC check fails.
std::string DecryptPassword(const char* hexText, const char* passphrase);

// The passphrase setting: the "Passphrase" key of the driver's section in "ODBCINST.INI" when it is
// present and not empty, otherwise kDefaultPassphrase.
std::string PasswordPassphrase();

// Overwrites a buffer or string that held a password before it is released.
void WipeSecret(char* buffer, size_t size);
void WipeSecret(std::string& text);

// A text that holds a password or the passphrase, wiped when it goes out of scope.
struct SecretText {
    std::string text;
    SecretText() = default;
    explicit SecretText(std::string t) : text(std::move(t)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { WipeSecret(text); }
};

// A 256-byte text buffer (a dialog entry or a setting of at most 255 bytes) that may hold a password,
// wiped however the scope ends.
struct SecretBuffer {
    char text[256];
    SecretBuffer() { text[0] = '\0'; }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { WipeSecret(text, sizeof text); }
};
