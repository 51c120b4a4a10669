// Connection strings and installer attribute texts split into key/value pairs, and the five
// connection properties of a Conn stored and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/strings.h"

struct Conn;

// One pair of a parsed text. Keys keep their case but not the blanks around them; values keep their
// case and blanks exactly as written (a braced value: everything between the braces).
struct ConnStrKV {
    NarrowText key;       // never empty
    NarrowText value;     // null when the value is empty or absent
    bool braced = false;  // the value was written in braces: it is taken exactly, blanks included
};

// Longest text the parser takes, in bytes; a longer one is malformed.
constexpr int kConnStrMax = 32767;

// Splits `text` into pairs. `length` is the text's length in bytes: exactly that many bytes are read
// (no NUL is looked for past them); a negative length (SQL_NTS) means the text runs to its NUL.
// Returns 0 when parsed and 1 when malformed (an empty key, a brace that is not closed or is followed
// by more than blanks before the next ";", or more than kConnStrMax bytes); `pairs` is emptied on entry
// and receives the pairs only on success. A null text is the empty text. When malformed, `fault` (may
// be null) receives what is wrong, naming the key concerned but never a value ("the brace that opens
// the value of PWD is not closed").
//
// Rules: a key runs up to the next "=" (or the end, and then has no value); blanks around it are not
// part of it, and it may hold ";". A value written in braces is the text between them, "}}" standing
// for "}" (`PWD={a;b}}c}` is `a;b}c`), so any value can be quoted. An unbraced value runs to the next
// ";", except that of the password (key "PWD" in any case): it ends only at a ";" that is followed by
// one of the driver's keys (DRIVER, DSN, SERVER, PORT, UID, PWD; any case, blanks allowed) and "=", or
// at the end of the text, where one final ";" is not part of it. So a password may hold ";" and "=".
int ParseConnStr(const char* text, int length, std::vector<ConnStrKV>& pairs, std::string* fault = nullptr);

// True when a pair's key equals `key` ignoring ASCII case; `index` (may be null) receives the
// position of the first such pair.
bool FindConnStrKey(const char* key, const std::vector<ConnStrKV>& pairs, int* index = nullptr);

// The first of the keys SERVER, PORT, UID and PWD that the pairs give more than once (in any letter
// case), or null. A connection string must not give them twice: taking either value could send the
// password to a server the application did not name.
const char* RepeatedConnStrKey(const std::vector<ConnStrKV>& pairs);

// Releases the pairs' texts and empties the list.
void FreeConnStrKVs(std::vector<ConnStrKV>& pairs);

// The text of `length` bytes (negative: up to the NUL; null text: "(null)") made fit for a log line:
// the value of every PWD pair (key "PWD" in any case, blanks around it ignored), braced or not, is
// replaced by asterisks, and so is everything after a brace that is never closed. Never fails on a
// malformed text.
std::string MaskConnStrForLog(const char* text, int length);

// The connection properties a Conn holds.
enum ConnProp : int {
    kPropServer = 100,   // narrow text
    kPropPort = 101,     // 32-bit integer
    kPropProject = 102,  // narrow text
    kPropUid = 103,      // narrow text
    kPropPwd = 104,      // narrow text
};

// Stores the property (a text as a trimmed copy replacing the previous one, the port as given) and
// then checks what is stored: returns 0 when accepted, 1 when refused. `value` points at a narrow
// text, or at an int32_t for kPropPort; null keeps the stored property and only checks it. A refusal
// keeps what was stored and shows nothing (the connect road has no window: a message box would land
// on the application's standard error); the caller tells it, in ConnPropertyRefusal's words. An
// unknown id reports "Bad connection property" to the log. A null Conn is refused.
int SetConnProperty(Conn* conn, int id, const void* value);

// Why SetConnProperty refused a property: "Server cannot be empty", "ServerPort cannot be 0",
// "UserName cannot be empty", "Password cannot be empty"; "Bad connection property" for an unknown id.
const char* ConnPropertyRefusal(int id);

// As SetConnProperty for a text property, but the text is stored exactly as given, blanks included:
// for values written in braces and for stored passwords, which are taken as they are. The port, given
// as a text here, goes through AtoiInt32.
int SetConnPropertyExact(Conn* conn, int id, const char* text);

// The property from a parsed pair: a braced value exactly (SetConnPropertyExact), any other as
// SetConnPropertyFromString does. Returns 1 for a null Conn.
int SetConnPropertyFromPair(Conn* conn, int id, const ConnStrKV& pair);

// The property from a text: the port through AtoiInt32 (0 for a null text), other ids with the text
// itself (a null or empty text passes null). Returns 1 for a null Conn, else SetConnProperty's result.
int SetConnPropertyFromString(Conn* conn, int id, const char* text);

// The C runtime's atoi with a 32-bit result: leading white space, an optional sign, then ASCII digits
// up to the first other character; 0 when there are none. Values beyond the 32-bit range give
// INT32_MAX or INT32_MIN. A null text gives 0.
int32_t AtoiInt32(const char* text);

// The port a PORT text names: ASCII digits for a number from 1 to 65535, blanks around them allowed.
// False, with `port` untouched, for anything else: a null or empty text, a sign, any other character
// ("8080abc"), 0 or a number above 65535.
bool PortFromText(const char* text, int32_t& port);
// What a connect is told when PORT is not a port number.
constexpr char kPortRangeText[] = "PORT must be a number from 1 to 65535";

