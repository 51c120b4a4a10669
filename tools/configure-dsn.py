#!/usr/bin/env python3
"""Adds, edits or removes a data source of the driver through the ODBC installer, which calls the
driver's ConfigDSN: adding and editing show the configuration form on this terminal (the password is
not echoed), test the login and save the settings with the password encrypted.

    tools/configure-dsn.py add NAME
    tools/configure-dsn.py edit NAME
    tools/configure-dsn.py remove NAME
"""

import ctypes
import sys

REQUESTS = {"add": 1, "edit": 2, "remove": 3}

if len(sys.argv) != 3 or sys.argv[1] not in REQUESTS:
    sys.exit(__doc__)
installer = ctypes.CDLL("libodbcinst.so.2")
installer.SQLConfigDataSource.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_char_p, ctypes.c_char_p]
attributes = b"DSN=" + sys.argv[2].encode() + b"\0\0"
ok = installer.SQLConfigDataSource(None, REQUESTS[sys.argv[1]], b"Kestrova ODBC Driver", attributes)
print("done" if ok else "not changed")
sys.exit(0 if ok else 1)
