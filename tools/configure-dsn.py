#!/usr/bin/env python3
"""Adds, edits or removes a data source of the driver through the ODBC installer, which calls the
driver's ConfigDSN.

    tools/configure-dsn.py add NAME
    tools/configure-dsn.py edit NAME
    tools/configure-dsn.py remove NAME

add and edit show the configuration form on this terminal (the password is not echoed), test the login and
save the settings with the password encrypted.

    tools/configure-dsn.py add NAME --server HOST [--port PORT] --uid USER  < password-file
    tools/configure-dsn.py edit NAME --server HOST [--port PORT] --uid USER < password-file

store the data source without a form, for scripts: the password is read from standard input (its first
line, blanks kept; typed without echo when standard input is a terminal), never from the command line.
PORT is 443 when not given. The login is not tested. The data source lands in the user's odbc.ini
($ODBCINI or ~/.odbc.ini), which the driver then keeps owner-only; a file of another user, one that
others can write, or one in a folder that others can write and that has no sticky bit (where anyone could
replace it), is refused.

The data source uses the driver registered in odbcinst.ini as "Kestrova ODBC Driver": the tool names the
library registered there, and stops when the driver is not registered.
"""

import argparse
import ctypes
import getpass
import sys

REQUESTS = {"add": 1, "edit": 2, "remove": 3}
DRIVER = b"Kestrova ODBC Driver"


def read_password():
    if sys.stdin.isatty():
        return getpass.getpass("Password: ")
    line = sys.stdin.buffer.readline().decode()
    for end in ("\r\n", "\n"):
        if line.endswith(end):
            return line[:-len(end)]
    return line


def registered_setup(installer):
    """The library that odbcinst.ini registers for the driver's ConfigDSN ("" when the driver is registered
    without one), or None when the driver is not registered."""
    installer.SQLGetPrivateProfileString.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                                     ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p]
    text = ctypes.create_string_buffer(4096)

    def read(key):
        text.value = b""
        installer.SQLGetPrivateProfileString(DRIVER, key, b"", text, len(text), b"ODBCINST.INI")
        return text.value.decode(errors="replace")

    if not read(None):  # the section's keys
        return None
    # unixODBC takes Setup64 before Setup on 64-bit systems.
    return read(b"Setup64") or read(b"Setup")


def odbcinst_ini(installer):
    """The odbcinst.ini that unixODBC reads, as odbcinst -j names it."""
    try:
        parts = []
        for function in (installer.odbcinst_system_file_path, installer.odbcinst_system_file_name):
            function.argtypes, function.restype = [ctypes.c_char_p], ctypes.c_char_p
            parts.append(function(ctypes.create_string_buffer(4097)).decode(errors="replace"))
        return "/".join(parts)
    except (AttributeError, TypeError):
        return "odbcinst.ini"


def installer_errors(installer):
    """The installer's error texts, oldest first."""
    installer.SQLInstallerError.argtypes = [ctypes.c_ushort, ctypes.POINTER(ctypes.c_uint), ctypes.c_char_p,
                                            ctypes.c_ushort, ctypes.POINTER(ctypes.c_ushort)]
    texts = []
    for number in range(1, 11):
        code, length = ctypes.c_uint(0), ctypes.c_ushort(0)
        text = ctypes.create_string_buffer(1024)
        if installer.SQLInstallerError(number, ctypes.byref(code), text, len(text), ctypes.byref(length)) != 0:
            break
        texts.append(text.value.decode(errors="replace"))
    return texts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("request", choices=REQUESTS)
    parser.add_argument("name")
    parser.add_argument("--server", help="the server's host name (stores without a form)")
    parser.add_argument("--port", type=int, help="the server's port (443 when absent)")
    parser.add_argument("--uid", help="the user id (stores without a form)")
    args = parser.parse_args()

    attributes = [b"DSN=" + args.name.encode()]
    settings = args.server is not None or args.port is not None or args.uid is not None
    if settings:
        if args.request == "remove":
            parser.error("remove takes only the data source's name")
        for key, value in (("SERVER", args.server), ("PORT", args.port), ("UID", args.uid)):
            if value is not None:
                attributes.append(f"{key}={value}".encode())
        attributes.append(b"PWD=" + read_password().encode())

    installer = ctypes.CDLL("libodbcinst.so.2")
    driver, setup = DRIVER.decode(), registered_setup(installer)
    if not setup:
        if setup is None:
            print(f'The driver "{driver}" is not registered in {odbcinst_ini(installer)}: register it first '
                  '(README.md, "Installing and registering the driver").', file=sys.stderr)
        else:
            print(f'The driver "{driver}" is registered in {odbcinst_ini(installer)} without a Setup library: '
                  'add Setup= with the path of kv7odbc.so to its section.', file=sys.stderr)
        print("not changed")
        return 1
    print(f'Using the registered driver "{driver}" ({setup}).')

    installer.SQLConfigDataSource.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_char_p, ctypes.c_char_p]
    # A null window: ConfigDSN stores the settings it is given, or shows its form when it has only the name.
    listed = b"".join(a + b"\0" for a in attributes) + b"\0"
    ok = installer.SQLConfigDataSource(None, REQUESTS[args.request], DRIVER, listed)
    if not ok:
        for text in installer_errors(installer):
            print(text, file=sys.stderr)
    print("done" if ok else "not changed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
