#!/usr/bin/env python3
"""Makes the archive fixtures of lib_archives.cases (kept in the tree; run again only to change them).

hostile.zip: entries that try to leave the target folder beside ones that stay inside.
stored.rar: a RAR 4 archive of two stored files, built by hand (no RAR writer is needed).
secret.zip: one entry under the traditional ZIP password "secret" (made with `zip -P`).
"""
import os
import struct
import subprocess
import tempfile
import zipfile
import zlib

FIXED = (2024, 1, 2, 3, 4, 6)


def add(z, name, data, mode=0o100644):
    info = zipfile.ZipInfo(name, FIXED)
    info.create_system = 3
    info.external_attr = mode << 16
    z.writestr(info, data)


with zipfile.ZipFile("hostile.zip", "w", zipfile.ZIP_DEFLATED) as z:
    add(z, "good.txt", b"good\n")
    add(z, "../escape.txt", b"escape\n")
    add(z, "/abs.txt", b"absolute\n")
    add(z, "C:\\drive.txt", b"drive\n")
    add(z, "sub/../../up.txt", b"up\n")
    add(z, "a/./b/../kept.txt", b"kept\n")
    add(z, "outlink", b"/tmp", 0o120777)
    add(z, "uplink", b"../..", 0o120777)
    add(z, "inlink", b"a", 0o120777)
    add(z, "inlink/via.txt", b"via\n")
    add(z, "outlink/pwn.txt", b"pwn\n")


def rar_block(kind, flags, body, extra=b""):
    size = 7 + len(body)
    head = struct.pack("<BHH", kind, flags, size) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + extra


def rar_file(name, data):
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), 0x58220000, 20, 0x30,
                       len(name), 0x20) + name
    return rar_block(0x74, 0x8000, body, data)


with open("stored.rar", "wb") as f:
    f.write(b"Rar!\x1a\x07\x00")
    f.write(rar_block(0x73, 0, b"\x00" * 6))
    f.write(rar_file(b"docs\\readme.txt", b"rar text\n"))
    f.write(rar_file(b"top.txt", b"top\n"))
    f.write(rar_block(0x7B, 0x4000, b""))

with tempfile.TemporaryDirectory() as d:
    with open(os.path.join(d, "locked.txt"), "wb") as f:
        f.write(b"behind the password\n")
    os.utime(os.path.join(d, "locked.txt"), (1704164646, 1704164646))
    if os.path.exists("secret.zip"):
        os.remove("secret.zip")
    subprocess.run(["zip", "-q", "-X", "-P", "secret", os.path.abspath("secret.zip"), "locked.txt"], cwd=d, check=True)
