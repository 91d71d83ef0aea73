#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk, the Shell Link format) points at: its working folder
on the first line, its target on the second (empty where the link holds none).

    python3 scripts/windows/lnk_info.py SHORTCUT.lnk
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR = 1, 2, 4, 8, 16
IS_UNICODE = 0x80


def read(path):
    data = open(path, "rb").read()
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise SystemExit(f"{path}: not a shortcut")
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, header = struct.unpack_from("<II", data, at)
        base = struct.unpack_from("<I", data, at + 16)[0]
        if header >= 0x24:  # a Unicode local base path follows the ANSI one
            wide = struct.unpack_from("<I", data, at + 28)[0]
            end = data.index(b"\0\0", at + wide)
            end += (end - (at + wide)) % 2
            target = data[at + wide:end].decode("utf-16-le")
        elif base:
            target = data[at + base:data.index(b"\0", at + base)].decode("latin-1")
        at += size
    strings = []
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            width = 2 if flags & IS_UNICODE else 1
            raw = data[at:at + count * width]
            strings.append(raw.decode("utf-16-le" if width == 2 else "latin-1"))
            at += count * width
        else:
            strings.append("")
    return strings[2], target


if __name__ == "__main__":
    working, target = read(sys.argv[1])
    print(working)
    print(target)
