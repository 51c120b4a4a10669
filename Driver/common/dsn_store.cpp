#include "common/dsn_store.h"

#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/strings.h"
#include "platform/odbcinst.h"

namespace {

constexpr const char* kPasswordKey = "PWD";
constexpr int kPassphraseBuffer = 256;

bool NamesNoSection(const char* section) { return section == nullptr || section[0] == '\0'; }

// The installer reads and writes a setting as one "KEY=value" line of at most 999 bytes (unixODBC's
// INI_MAX_LINE is 1000): a longer value it cuts, overrunning its own buffer as it does.
constexpr size_t kInstallerLineMax = 999;

bool FitsInstallerLine(const char* key, const std::string_view value) {
    return std::strlen(key) + 1 + value.size() <= kInstallerLineMax;
}

// The installer's answer for a key that is absent: the default, cut to size - 1 bytes.
int ReadDefault(const char* defaultValue, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    if (defaultValue == nullptr) defaultValue = "";
    size_t n = std::min(std::strlen(defaultValue), static_cast<size_t>(size - 1));
    std::memcpy(buffer, defaultValue, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// One installer read, where an empty section name matches nothing (the installer itself would answer
// it from whichever section comes first).
int ReadSetting(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                const char* file) {
    if (NamesNoSection(section)) return ReadDefault(defaultValue, buffer, size);
    return GetPrivateProfileText(section, key, defaultValue, buffer, size, file);
}

void ClearBuffer(char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

int ReadPassword(const char* section, const char* defaultValue, char* buffer, int size, const char* file) {
    char stored[kStoredPasswordBuffer];
    stored[0] = '\0';
    int count = ReadSetting(section, kPasswordKey, defaultValue, stored, sizeof stored, file);
    SecretText clear;
    if (stored[0] != '\0') {
        SecretText passphrase(PasswordPassphrase());
        clear.text = DecryptPassword(stored, passphrase.text.c_str());
    }
    if (buffer != nullptr && size > 0) {
        size_t n = std::min(clear.text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, clear.text.data(), n);
        buffer[n] = '\0';
    }
    return count;
}

}  // namespace

void WipeSecret(char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) ::explicit_bzero(buffer, size);
}

void WipeSecret(std::string& text) {
    WipeSecret(text.data(), text.size());
    text.clear();
}

std::string PasswordPassphrase() {
    char value[kPassphraseBuffer];
    value[0] = '\0';
    int count = GetPrivateProfileText(kDriverSection, kPassphraseKey, "", value, sizeof value, kOdbcInstIni);
    std::string passphrase = (count > 0 && value[0] != '\0') ? std::string(value) : std::string(kDefaultPassphrase);
    WipeSecret(value, sizeof value);
    return passphrase;
}

std::string EncryptPassword(const char* plaintext, const char* passphrase) {
    if (plaintext == nullptr) plaintext = "";
    if (passphrase == nullptr) passphrase = "";
    std::string hex;
    CryptoPP::DefaultEncryptorWithMAC encryptor(passphrase, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
    encryptor.Put(reinterpret_cast<const CryptoPP::byte*>(plaintext), std::strlen(plaintext));
    encryptor.MessageEnd();
    return hex;
}

std::string DecryptPassword(const char* hexText, const char* passphrase) {
    std::string clear;
    if (hexText == nullptr || hexText[0] == '\0') return clear;
    if (passphrase == nullptr) passphrase = "";
    try {
        auto* decryptor = new CryptoPP::DefaultDecryptorWithMAC(passphrase, new CryptoPP::StringSink(clear), true);
        CryptoPP::HexDecoder decoder(decryptor);
        decoder.Put(reinterpret_cast<const CryptoPP::byte*>(hexText), std::strlen(hexText));
        decoder.MessageEnd();
        // A text cut before its MAC ends without a verdict; only a verified MAC counts.
        if (!decryptor->CheckLastMAC()) throw CryptoPP::MACBadErr();
    } catch (...) {
        WipeSecret(clear);
        throw;
    }
    return clear;
}

int ReadDSNSetting(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                   const char* file) {
    try {
        if (!AsciiEqualsIgnoreCase(key, kPasswordKey)) return ReadSetting(section, key, defaultValue, buffer, size, file);
        return ReadPassword(section, defaultValue, buffer, size, file);
    } catch (...) {
        // A password that does not decrypt counts as a missing one.
        ClearBuffer(buffer, size);
        return 0;
    }
}

bool HoldsLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

int WriteDSNSetting(const char* section, const char* key, const char* value, const char* file) {
    if (NamesNoSection(section) || HoldsLineBreak(section) || HoldsLineBreak(key)) return 0;
    try {
        if (!AsciiEqualsIgnoreCase(key, kPasswordKey) || value == nullptr) {
            if (HoldsLineBreak(value)) return 0;
            if (key != nullptr && value != nullptr && !FitsInstallerLine(key, value)) return 0;
            return WritePrivateProfileText(section, key, value, file);
        }
        SecretText passphrase(PasswordPassphrase());
        std::string stored = EncryptPassword(value, passphrase.text.c_str());
        if (!FitsInstallerLine(key, stored)) return 0;  // a cut password would never decrypt
        // Whoever reads the stored text and knows the passphrase (the built-in one is in every copy of
        // the driver) recovers the password, and whoever can change the file can send it elsewhere:
        // it goes only into a file of the user's own that no one else can write, owner-only before
        // the write (the installer rewrites a file in place, keeping its mode) and after it.
        const bool dataSources = AsciiEqualsIgnoreCase(file, kOdbcIni);
        if (dataSources && !PrepareOdbcIniForPassword().empty()) return 0;
        int written = WritePrivateProfileText(section, key, stored.c_str(), file);
        if (dataSources) PrepareOdbcIniForPassword();
        return written;
    } catch (...) {
        return 0;
    }
}
