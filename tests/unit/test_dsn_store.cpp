// The data-source settings store: plain keys through the installer, the password stored encrypted,
// and the installer library reached at run time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/dsn_store.h"
#include "platform/odbcinst.h"
#include "private_odbc_files.h"

namespace fs = std::filesystem;

namespace {



// The raw text the installer holds for a key, bypassing the password handling.
std::string Stored(const char* section, const char* key) {
    char buffer[2048] = "";
    GetPrivateProfileText(section, key, "", buffer, sizeof buffer, kOdbcIni);
    return buffer;
}

bool IsUpperHex(const std::string& text) {
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
    }
    return true;
}

// Each test works on a data source of its own, removed afterwards.
struct DsnStoreTest : ::testing::Test {
    std::string section;
    void SetUp() override {
        section = std::string("Kv7Store_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(std::getenv("ODBCSYSINI") != nullptr);
        ASSERT_EQ(std::getenv("ODBCSYSINI"), PrivateOdbcDir());
    }
    void TearDown() override { WritePrivateProfileText(section.c_str(), nullptr, nullptr, kOdbcIni); }
    const char* S() const { return section.c_str(); }
};

TEST_F(DsnStoreTest, TestsUseThePrivateFiles) {
    ASSERT_NE(WriteDSNSetting(S(), "SERVER", "h.example", kOdbcIni), 0);
    EXPECT_NE(FileText(PrivateOdbcDir() + "/odbc.ini").find("h.example"), std::string::npos);
}

TEST_F(DsnStoreTest, PlainKeysAreTheInstallersReadAndWrite) {
    char buffer[256] = "junk";
    EXPECT_EQ(ReadDSNSetting(S(), "SERVER", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ReadDSNSetting(S(), "SERVER", "fallback", buffer, sizeof buffer, kOdbcIni), 8);
    EXPECT_STREQ(buffer, "fallback");

    ASSERT_NE(WriteDSNSetting(S(), "SERVER", "h.example", kOdbcIni), 0);
    ASSERT_NE(WriteDSNSetting(S(), "PORT", "8443", kOdbcIni), 0);
    EXPECT_EQ(ReadDSNSetting(S(), "SERVER", "", buffer, sizeof buffer, kOdbcIni), 9);
    EXPECT_STREQ(buffer, "h.example");
    EXPECT_EQ(ReadDSNSetting(S(), "port", "", buffer, sizeof buffer, kOdbcIni), 4);
    EXPECT_STREQ(buffer, "8443");
    EXPECT_EQ(Stored(S(), "SERVER"), "h.example");  // stored as given

    // Cut to size - 1 bytes and terminated.
    char small[5];
    EXPECT_EQ(ReadDSNSetting(S(), "SERVER", "", small, sizeof small, kOdbcIni), 4);
    EXPECT_STREQ(small, "h.ex");

    // A null value deletes the key.
    ASSERT_NE(WriteDSNSetting(S(), "PORT", nullptr, kOdbcIni), 0);
    EXPECT_EQ(ReadDSNSetting(S(), "PORT", "", buffer, sizeof buffer, kOdbcIni), 0);
}

// The installer answers an empty section name from whichever section comes first; the store never
// lets an empty name reach it, so an unnamed data source reads as not configured.
TEST_F(DsnStoreTest, EmptySectionNameNamesNoDataSource) {
    ASSERT_NE(WriteDSNSetting(S(), "SERVER", "h.example", kOdbcIni), 0);
    char buffer[64] = "junk";
    EXPECT_EQ(ReadDSNSetting("", "SERVER", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ReadDSNSetting(nullptr, "SERVER", "dflt", buffer, sizeof buffer, kOdbcIni), 4);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(ReadDSNSetting("", "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_EQ(WriteDSNSetting("", "SERVER", "x", kOdbcIni), 0);
    EXPECT_EQ(WriteDSNSetting(nullptr, "SERVER", "x", kOdbcIni), 0);
}

TEST_F(DsnStoreTest, PasswordIsStoredEncryptedAndReadBackInClear) {
    const char* password = "Zoë's p@ss;word=1";
    ASSERT_NE(WriteDSNSetting(S(), "PWD", password, kOdbcIni), 0);
    std::string stored = Stored(S(), "PWD");
    EXPECT_EQ(FileText(PrivateOdbcDir() + "/odbc.ini").find(password), std::string::npos);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.size() % 2, 0u);
    EXPECT_TRUE(IsUpperHex(stored)) << stored;

    char buffer[256] = "junk";
    EXPECT_EQ(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), static_cast<int>(stored.size()));
    EXPECT_STREQ(buffer, password);
    EXPECT_EQ(DecryptPassword(stored.c_str(), kDefaultPassphrase), password);

    // The key in lower case is a password too, both ways.
    ASSERT_NE(WriteDSNSetting(S(), "pwd", "other", kOdbcIni), 0);
    EXPECT_TRUE(IsUpperHex(Stored(S(), "PWD")));
    EXPECT_GT(ReadDSNSetting(S(), "Pwd", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "other");
}

// The password is stored encrypted, so blanks around it survive the installer, which trims values.
TEST_F(DsnStoreTest, PasswordWithOuterBlanksIsStoredAndReadBackExactly) {
    for (const char* password : {" lead", "trail ", "  both  ", "\tTab\t", " "}) {
        ASSERT_NE(WriteDSNSetting(S(), "PWD", password, kOdbcIni), 0) << password;
        EXPECT_TRUE(IsUpperHex(Stored(S(), "PWD")));
        char buffer[64] = "junk";
        EXPECT_GT(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
        EXPECT_EQ(std::string(buffer), password);
    }
}

// A line break would end the installer's "KEY=value" line and begin another: a value
// "carol\n[evil]" would add a section. Nothing that would reach the file so is written.
TEST_F(DsnStoreTest, LineBreaksAreRefusedWhereTheyWouldReachTheFile) {
    ASSERT_NE(WriteDSNSetting(S(), "UID", "before", kOdbcIni), 0);
    const std::string before = FileText(PrivateOdbcDir() + "/odbc.ini");
    const struct {
        std::string section;
        const char* key;
        const char* value;
    } cases[] = {
        {section, "UID", "carol\n[evil]"},
        {section, "UID", "carol\r\nPWD=x"},
        {section, "SERVER", "h\r"},
        {section, "Driver", "\n/tmp/evil.so"},
        {section, "UID\nX", "v"},
        {section + "\n[evil]", "UID", "v"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteDSNSetting(c.section.c_str(), c.key, c.value, kOdbcIni), 0) << c.key << "=" << c.value;
    }
    EXPECT_EQ(FileText(PrivateOdbcDir() + "/odbc.ini"), before);
    EXPECT_EQ(Stored(S(), "UID"), "before");
    // The password is stored as hexadecimal text, so a line break inside it never reaches the file.
    ASSERT_NE(WriteDSNSetting(S(), "PWD", "a\nb", kOdbcIni), 0);
    char buffer[64] = "";
    EXPECT_GT(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "a\nb");
}

// Whoever reads a stored password and knows the passphrase has it: the user's file holding one is
// kept from other users, whatever mode it had.
TEST_F(DsnStoreTest, StoringAPasswordMakesTheUsersFileOwnerOnly) {
    const std::string ini = PrivateOdbcDir() + "/odbc.ini";
    EXPECT_EQ(UserOdbcIniPath(), ini);
    auto mode = [&] {
        struct stat st;
        EXPECT_EQ(::stat(ini.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    ASSERT_NE(WriteDSNSetting(S(), "SERVER", "h", kOdbcIni), 0);
    EXPECT_EQ(mode(), 0644u);  // no password in it from this write
    ASSERT_NE(WriteDSNSetting(S(), "pwd", "secret", kOdbcIni), 0);
    EXPECT_EQ(mode(), 0600u);
    ASSERT_NE(WriteDSNSetting(S(), "PWD", "secret", kOdbcIni), 0);
    EXPECT_EQ(mode(), 0600u);
}

// A password goes only into a regular file of the user's own that no one else can write: whoever can
// change the file can point the data source at another server.
TEST(PasswordFile, OnlyTheUsersOwnFileThatOthersCannotWriteTakesAPassword) {
    const uid_t self = ::geteuid();
    const struct {
        const char* what;
        bool create;
        uid_t owner;
        mode_t mode;
        const char* refusal;  // null: accepted
        mode_t after;
    } cases[] = {
        {"another user's, owner-only", true, kNobody, 0600,
         " belongs to another user: a password is stored only in a file of the user's own", 0600},
        {"another user's, anyone may write", true, kNobody, 0666, " belongs to another user", 0666},
        {"own, anyone may write", true, self, 0666,
         " can be written by other users: a password is stored only in a file that only its owner can write", 0666},
        {"own, the group may write", true, self, 0620, " can be written by other users", 0620},
        {"own, others may read", true, self, 0644, nullptr, 0600},
        {"missing", false, self, 0, nullptr, 0600},
    };
    for (const auto& c : cases) {
        if (c.owner != self && self != 0) continue;  // only root can give a file away
        OtherOdbcIni ini;
        EXPECT_EQ(UserOdbcIniPath(), ini.path);
        if (c.create) {
            ASSERT_TRUE(ini.Create(c.mode, c.owner)) << c.what;
        }
        const std::string before = FileText(ini.path);
        const std::string refusal = PrepareOdbcIniForPassword();
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, "") << c.what;
        } else {
            EXPECT_EQ(refusal.rfind("The data-source file " + ini.path + c.refusal, 0), 0u) << c.what << ": " << refusal;
            EXPECT_EQ(WriteDSNSetting("Kv7Store_Other", "PWD", "secret", kOdbcIni), 0) << c.what;
            EXPECT_EQ(FileText(ini.path), before) << c.what;
        }
        struct stat st;
        ASSERT_EQ(::stat(ini.path.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, c.after) << c.what;
    }
    // Not a file at all.
    OtherOdbcIni folder;
    ASSERT_EQ(::mkdir(folder.path.c_str(), 0700), 0);
    EXPECT_EQ(PrepareOdbcIniForPassword().rfind("The data-source file " + folder.path + " cannot be opened", 0), 0u);
}

// A folder that other users can write lets any of them replace the file, whatever its mode, unless
// the folder has the sticky bit (as /tmp has). A folder of another user (not root) lets that user
// replace it, sticky bit or not.
TEST(PasswordFile, AFolderThatAnotherUserCanChangeTakesNoPassword) {
    const std::string writable = ", which other users can write and which has no sticky bit: any of them can replace "
                                 "the file; a password is stored only in a file that only its owner can replace";
    const std::string owned = ", which belongs to another user: that user can replace the file; a password is "
                              "stored only in a folder of the user's own or of root";
    const uid_t self = ::geteuid();
    const struct {
        mode_t folder;
        uid_t owner;
        const std::string* refusal;  // null: accepted
    } cases[] = {{0777, self, &writable},     {0770, self, &writable},     {0733, self, &writable},
                 {01777, self, nullptr},      {01770, self, nullptr},      {0755, self, nullptr},
                 {0700, self, nullptr},       {0755, kNobody, &owned},     {0700, kNobody, &owned},
                 {01777, kNobody, &owned},    {0777, kNobody, &owned},     {0755, 0, nullptr},
                 {01777, 0, nullptr}};
    for (const auto& c : cases) {
        if (c.owner != self && self != 0) continue;  // only root can give a folder away
        for (bool exists : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::oct << c.folder << std::dec << " of " << c.owner
                                              << (exists ? " with the file" : " without"));
            OtherOdbcIni ini;
            if (exists) {
                ASSERT_TRUE(ini.Create(0600, self));
            }
            ASSERT_EQ(::chmod(ini.dir.c_str(), c.folder), 0);
            ASSERT_EQ(::chown(ini.dir.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
            const std::string before = FileText(ini.path);
            const std::string refusal = PrepareOdbcIniForPassword();
            if (c.refusal != nullptr) {
                EXPECT_EQ(refusal, "The data-source file " + ini.path + " lies in the folder " + ini.dir + *c.refusal);
                EXPECT_EQ(::access(ini.path.c_str(), F_OK) == 0, exists);  // nothing created
                EXPECT_EQ(WriteDSNSetting("Kv7Store_Folder", "PWD", "secret", kOdbcIni), 0);
                EXPECT_EQ(FileText(ini.path), before);
            } else {
                EXPECT_EQ(refusal, "");
            }
            ::chown(ini.dir.c_str(), self, static_cast<gid_t>(-1));
            ::chmod(ini.dir.c_str(), 0700);
        }
    }
}

// The installer keeps a "KEY=value" line of at most 999 bytes: a longer one it would cut (reading past
// its own buffer on the way), and a password cut so never decrypts again. Such a value is refused.
TEST_F(DsnStoreTest, SettingLongerThanTheInstallersLineIsRefusedNotCut) {
    const std::string fits(999 - 7, 's');  // "SERVER=" takes 7 bytes of the line
    ASSERT_NE(WriteDSNSetting(S(), "SERVER", fits.c_str(), kOdbcIni), 0);
    EXPECT_EQ(Stored(S(), "SERVER"), fits);
    EXPECT_EQ(WriteDSNSetting(S(), "SERVER", (fits + "s").c_str(), kOdbcIni), 0);
    EXPECT_EQ(Stored(S(), "SERVER"), fits);  // left as it was

    // 400 bytes of password encrypt to 944 hexadecimal digits, 440 bytes to 1024.
    const std::string password(400, 'p');
    ASSERT_NE(WriteDSNSetting(S(), "PWD", password.c_str(), kOdbcIni), 0);
    EXPECT_EQ(WriteDSNSetting(S(), "PWD", std::string(440, 'q').c_str(), kOdbcIni), 0);
    char buffer[kStoredPasswordBuffer];
    EXPECT_GT(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_EQ(std::string(buffer), password);
}

TEST_F(DsnStoreTest, ClearPasswordIsCutToTheCallersBuffer) {
    ASSERT_NE(WriteDSNSetting(S(), "PWD", "abcdefghij", kOdbcIni), 0);
    char small[5] = "xxxx";
    EXPECT_GT(ReadDSNSetting(S(), "PWD", "", small, sizeof small, kOdbcIni), 0);
    EXPECT_STREQ(small, "abcd");
}

TEST_F(DsnStoreTest, MissingPasswordReadsEmptyWithoutDecryption) {
    char buffer[64] = "junk";
    EXPECT_EQ(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "");
}

// Stored texts that do not decrypt count as missing ones: the empty text and 0.
TEST_F(DsnStoreTest, UndecryptablePasswordReadsAsMissing) {
    std::string good = EncryptPassword("secret", kDefaultPassphrase);
    const std::string texts[] = {
        "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",  // not from the encryptor
        good.substr(0, good.size() - 2),                                      // cut
        good.substr(0, 40),                                                   // cut before the MAC
        good.substr(0, good.size() - 1),                                      // odd length
        std::string(good.size() - 2, '0') + good.substr(good.size() - 2),     // damaged
        EncryptPassword("secret", "another passphrase of twenty"),            // another passphrase
        "secret",                                                             // stored in clear
    };
    for (const std::string& text : texts) {
        ASSERT_NE(WritePrivateProfileText(S(), "PWD", text.c_str(), kOdbcIni), 0);
        char buffer[64] = "junk";
        EXPECT_EQ(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0) << text;
        EXPECT_STREQ(buffer, "") << text;
    }
    // A flipped byte in the middle fails the MAC check.
    std::string flipped = good;
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_THROW(DecryptPassword(flipped.c_str(), kDefaultPassphrase), std::exception);
}

// A text that an earlier build stored under the default passphrase stays readable.
TEST(PasswordCipher, KnownVectorDecryptsUnderTheDefaultPassphrase) {
    const char* stored =
        "A900C3B9BC8BC2262555B1D90DB08B5BB0560A764368A8D389FDCC64D30B7F1110F752D68F057F3A2EFC5958A7B35FC9968253"
        "272023E4B40C7C6FB65A061B6562C2843626BC756ED00666FC8DAC501881E5F4ED476BE32C";
    EXPECT_EQ(DecryptPassword(stored, kDefaultPassphrase), "Zoë's p@ss;word=1");
    EXPECT_THROW(DecryptPassword(stored, "Tq8#Lm2!Rz7@Wn4%Hk5w"), std::exception);
}

TEST(PasswordCipher, EachEncryptionDrawsANewSalt) {
    std::string a = EncryptPassword("same", kDefaultPassphrase);
    std::string b = EncryptPassword("same", kDefaultPassphrase);
    EXPECT_NE(a, b);
    EXPECT_EQ(DecryptPassword(a.c_str(), kDefaultPassphrase), "same");
    EXPECT_EQ(DecryptPassword(b.c_str(), kDefaultPassphrase), "same");
    EXPECT_EQ(DecryptPassword(EncryptPassword("", kDefaultPassphrase).c_str(), kDefaultPassphrase), "");
    EXPECT_EQ(DecryptPassword(nullptr, kDefaultPassphrase), "");
    EXPECT_EQ(DecryptPassword("", kDefaultPassphrase), "");
}

// The passphrase is a setting of the driver's section in ODBCINST.INI.
TEST_F(DsnStoreTest, PassphraseSettingProtectsNewPasswords) {
    EXPECT_EQ(PasswordPassphrase(), kDefaultPassphrase);
    ASSERT_NE(WriteDSNSetting(S(), "PWD", "under default", kOdbcIni), 0);
    std::string underDefault = Stored(S(), "PWD");

    const char* custom = "Custom-passphrase-20";
    ASSERT_NE(WritePrivateProfileText(kDriverSection, kPassphraseKey, custom, kOdbcInstIni), 0);
    struct Restore {
        ~Restore() { WritePrivateProfileText(kDriverSection, kPassphraseKey, nullptr, kOdbcInstIni); }
    } restore;
    EXPECT_NE(FileText(PrivateOdbcDir() + "/odbcinst.ini").find(custom), std::string::npos);
    EXPECT_EQ(PasswordPassphrase(), custom);

    char buffer[64] = "junk";
    // Stored under the old passphrase: no longer readable.
    EXPECT_EQ(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
    ASSERT_NE(WriteDSNSetting(S(), "PWD", "under custom", kOdbcIni), 0);
    std::string underCustom = Stored(S(), "PWD");
    EXPECT_GT(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "under custom");
    EXPECT_EQ(DecryptPassword(underCustom.c_str(), custom), "under custom");
    EXPECT_THROW(DecryptPassword(underCustom.c_str(), kDefaultPassphrase), std::exception);
    EXPECT_EQ(DecryptPassword(underDefault.c_str(), kDefaultPassphrase), "under default");
}

TEST_F(DsnStoreTest, LongPasswordsRoundTrip) {
    std::string password(300, 'p');
    password += "ü;=#[]";
    ASSERT_NE(WriteDSNSetting(S(), "PWD", password.c_str(), kOdbcIni), 0);
    char buffer[512] = "";
    EXPECT_GT(ReadDSNSetting(S(), "PWD", "", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_EQ(std::string(buffer), password);
}

// Without the installer library every call counts as failed.
TEST(OdbcInstLayer, MissingLibraryFailsEveryCall) {
    OdbcInstApi none = LoadOdbcInst("libkv7-no-such-installer.so.9");
    EXPECT_EQ(none.library, nullptr);
    char buffer[16] = "untouched";
    EXPECT_EQ(GetPrivateProfileText(none, "S", "K", "dflt", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(WritePrivateProfileText(none, "S", "K", "v", kOdbcIni), 0);

    // A library without the functions (the C library) counts the same.
    OdbcInstApi other = LoadOdbcInst("libc.so.6");
    EXPECT_NE(other.library, nullptr);
    EXPECT_EQ(other.getPrivateProfileString, nullptr);
    EXPECT_EQ(GetPrivateProfileText(other, "S", "K", "dflt", buffer, sizeof buffer, kOdbcIni), 0);
    EXPECT_STREQ(buffer, "untouched");

    const OdbcInstApi& real = OdbcInst();
    EXPECT_NE(real.getPrivateProfileString, nullptr);
    EXPECT_NE(real.writePrivateProfileString, nullptr);
}

}  // namespace
