#!/usr/bin/env python3
"""Writes the golden packages, the golden key file and their manifest.

The bytes are made here, independently of the project's own package builder,
straight from the package format: a stub, the 60-byte header, an optional
description block, the Triple-DES payload and the 20-byte trailer. The tests
extract these files with the extractor and rebuild them with the builder, so a
layout mistake made the same way on both sides of the project still shows.

Everything is deterministic: every "random" byte comes from the small
generator below with a seed written in the manifest, so running the script
twice gives the same bytes, and a C++ test can feed the same inputs to the
builder.

Usage: make_golden.py [OUTPUT_DIRECTORY]   (default: the script's directory)
Needs: Python 3 with the `cryptography` package (single DES only) and `bz2`.
"""

import bz2
import hashlib
import os
import struct
import sys

try:  # Triple-DES moved to the "decrepit" module in recent versions.
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:  # pragma: no cover
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes


# --- deterministic inputs ----------------------------------------------------

def lcg_bytes(seed, count):
    """The fixtures' byte generator: a 32-bit linear congruential generator,
    state = state * 1103515245 + 12345 (mod 2^32), one byte per step taken
    from bits 16..23 of the new state. Trivial to repeat in C++."""
    state = seed & 0xFFFFFFFF
    out = bytearray(count)
    for i in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (state >> 16) & 0xFF
    return bytes(out)


def text_lines(count):
    """Compressible text: `count` numbered lines of the same sentence."""
    return b"".join(b"golden line %05d: the quick brown fox jumps over the lazy dog\n" % i
                    for i in range(count))


def content_from(recipe):
    kind = recipe[0]
    if kind == "hex":
        return bytes.fromhex(recipe[1])
    if kind == "lcg":
        return lcg_bytes(recipe[1], recipe[2])
    if kind == "text":
        return text_lines(recipe[1])
    raise ValueError(recipe)


# --- single DES in the package's byte order ------------------------------------
#
# The package cipher treats an 8-byte block as two little-endian words, the
# word of bytes 4..7 being the left (most significant) half of the standard
# DES block. That is standard DES on the byte-reversed block, with the result
# reversed again. A DES key is taken the same way: byte 7 holds standard key
# bits 1..8. Key material comes in 7-byte pieces (56 key bits) that are spread
# over 8 bytes, 7 bits each, leaving bit 0 of every byte as the parity bit.

def des_key_from_56(k7):
    k = list(k7) + [0]
    out = bytearray(8)
    for i in range(8):
        prev = k[i - 1] if i > 0 else 0
        out[i] = ((k[i] << (i + 1)) | (prev >> (7 - i))) & 0xFF
    return bytes(out)


class SingleDes:
    """Standard DES under one 8-byte key (K||K||K makes Triple-DES single)."""

    def __init__(self, key8_standard_order):
        cipher = Cipher(TripleDES(key8_standard_order * 3), modes.ECB())
        self._enc = cipher.encryptor()
        self._dec = cipher.decryptor()

    def encrypt(self, block):
        return self._enc.update(block)

    def decrypt(self, block):
        return self._dec.update(block)


class PackageCipher:
    """Triple-DES of the package: K1, K2, K3 from bytes 0..6, 7..13, 14..20 of
    the (zero-extended) 21 bytes of key material; E = E_K3(X_K2(E_K1(x)))
    where the middle pass X decrypts (EDE) unless the EEE word is 1."""

    def __init__(self, material, eee):
        work = (bytes(material) + bytes(21))[:21]
        self._des = [SingleDes(des_key_from_56(work[7 * n:7 * n + 7])[::-1]) for n in range(3)]
        self._eee = eee == 1

    def encrypt(self, block):
        x = block[::-1]
        x = self._des[0].encrypt(x)
        x = self._des[1].encrypt(x) if self._eee else self._des[1].decrypt(x)
        x = self._des[2].encrypt(x)
        return x[::-1]

    def decrypt(self, block):
        x = block[::-1]
        x = self._des[2].decrypt(x)
        x = self._des[1].decrypt(x) if self._eee else self._des[1].encrypt(x)
        x = self._des[0].decrypt(x)
        return x[::-1]


def self_check():
    """Known answers of the package cipher (the DES example 133457799BBCDFF1 /
    0123456789ABCDEF -> 85E813540F0AB405, here in the package's byte order)."""
    k7 = bytes.fromhex("f8b7b7c95b6912")
    assert des_key_from_56(k7) == bytes.fromhex("f0dfbd9b79563412")
    block = bytes.fromhex("efcdab8967452301")
    ede = PackageCipher(k7 * 3, 0)
    eee = PackageCipher(k7 * 3, 1)
    assert ede.encrypt(block) == bytes.fromhex("05b40a0f5413e885")
    assert eee.encrypt(block) == bytes.fromhex("366e6a516442fd22")
    assert ede.decrypt(ede.encrypt(block)) == block
    assert eee.decrypt(eee.encrypt(block)) == block
    assert hashlib.md5(b"abc").hexdigest() == "900150983cd24fb0d6963f7d28e17f72"


# --- payload ---------------------------------------------------------------------

MODE_ECB, MODE_CBC, MODE_CFB, MODE_OFB = 2, 3, 4, 5
MODE_NAMES = {MODE_ECB: "ecb", MODE_CBC: "cbc", MODE_CFB: "cfb", MODE_OFB: "ofb"}


def xor8(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def encrypt_payload(plain, cipher, mode, key_id):
    """Encrypts whole 8-byte blocks. The chaining register starts as
    E(KeyId bytes 0..7); the extractor decrypts
      ECB: P = D(C)            CBC: P = D(C) ^ R, R = C
      CFB: P = C ^ R, R = E(C) OFB: P = C ^ R, R = E(R)
    so the writer does the inverse of each."""
    assert len(plain) % 8 == 0
    reg = cipher.encrypt(key_id[:8])
    out = bytearray()
    for i in range(0, len(plain), 8):
        p = plain[i:i + 8]
        if mode == MODE_ECB:
            c = cipher.encrypt(p)
        elif mode == MODE_CBC:
            c = cipher.encrypt(xor8(p, reg))
            reg = c
        elif mode == MODE_CFB:
            c = xor8(p, reg)
            reg = cipher.encrypt(c)
        elif mode == MODE_OFB:
            c = xor8(p, reg)
            reg = cipher.encrypt(reg)
        else:
            raise ValueError(mode)
        out += c
    return bytes(out)


def frame_payload(entry_stream, prefix_rest):
    """Plaintext = prefix + entry stream + padding. The prefix's first byte is
    its own length p (1..33 here, counting that byte), the padding is N bytes
    of value N (1..8) up to a whole block; only the last one is examined."""
    p = 1 + len(prefix_rest)
    assert 1 <= p <= 33
    body = bytes([p]) + prefix_rest + entry_stream
    n = 8 - len(body) % 8
    return body + bytes([n]) * n


# --- entry stream ------------------------------------------------------------------

TAG_FILE = 0x7A254FAB
TAG_DIR = 0x7A254FAE
TAG_END_DIR = 0xFA254FAE

ATTR_READONLY = 0x01
ATTR_DIRECTORY = 0x10
ATTR_ARCHIVE = 0x20
ATTR_NORMAL = 0x80


def utf16_name(name):
    data = name.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def file_data(content, encoding):
    """The bytes after a file's dataSize: nothing for `none`; else the
    compression flag (0 stored, 1 bzip2) and the content or its bzip2 stream."""
    if encoding == "none":
        assert not content
        return b""
    if encoding == "stored":
        return b"\x00" + content
    if encoding == "bzip2":
        return b"\x01" + bz2.compress(content, 9)
    raise ValueError(encoding)


def entry_stream(entries):
    out = bytearray()
    for e in entries:
        if e[0] == "dir":
            _, path, attributes = e
            out += struct.pack("<II", TAG_DIR, attributes) + utf16_name(path.split("/")[-1])
        elif e[0] == "enddir":
            out += struct.pack("<I", TAG_END_DIR)
        else:
            _, path, attributes, times, encoding, recipe = e
            data = file_data(content_from(recipe), encoding)
            out += struct.pack("<II", TAG_FILE, attributes)
            out += struct.pack("<QQQ", *times)
            out += utf16_name(path.split("/")[-1])
            out += struct.pack("<Q", len(data)) + data
    return bytes(out)


# --- key file ------------------------------------------------------------------------

KEY_FILE_SIGNATURE = bytes.fromhex("f21af1828fd7d211baa1d7cdf1579231")
KEY_ID_PASSWORD = b"\xf1\x31" + bytes(14)


def key_file_bytes(kf):
    """Signature, u16 version, 32 unread bytes, fileId, 512 unread bytes, then
    528-byte records: 16-byte id and 512 bytes whose first 21 are the key
    material. The unread bytes and the unused key bytes are written as 0."""
    out = bytearray(KEY_FILE_SIGNATURE)
    out += struct.pack("<H", kf["version"]) + bytes(32)
    out += kf["file_id"] + bytes(512)
    for record_id, material in kf["records"]:
        out += record_id + material + bytes(512 - len(material))
    return bytes(out)


# --- package ---------------------------------------------------------------------------

MAGIC_TORVANE = 0x5654E2E8
MAGIC_PELLMOOR = 0x4D50E2E8
FLAG_SUMMARY = 1
FLAG_DESCRIPTION = 2


def package_bytes(fx, kf):
    stub = lcg_bytes(*fx["stub"])
    if "password" in fx:
        key_id = KEY_ID_PASSWORD
        key_file_id = bytes(16)
        # The key is the MD5 digest of the password's UTF-16LE code units
        # (no terminator); 16 bytes of the 21, so K3 ends in five zeros.
        material = hashlib.md5(fx["password"].encode("utf-16-le")).digest()
    else:
        key_id, material = kf["records"][fx["record"]]
        key_file_id = kf["file_id"]
    cipher = PackageCipher(material, fx["eee"])
    stream = entry_stream(fx["entries"])
    plain = frame_payload(stream, lcg_bytes(*fx["prefix"]))
    payload = encrypt_payload(plain, cipher, fx["mode"], key_id)

    flags = fx["flags"]
    description = fx.get("description")
    if description is not None:
        flags |= FLAG_DESCRIPTION
    # CipherParams: words 0 and 2 are not interpreted; 8-byte blocks.
    header = struct.pack("<II", fx["magic"], flags)
    header += struct.pack("<5I", 0, 8, 0, fx["eee"], fx["mode"])
    header += key_file_id + key_id
    assert len(header) == 60
    if description is not None:
        packed = bz2.compress(description, 9)
        header += struct.pack("<II", len(description), len(packed)) + packed

    body = stub + header + payload
    # Trailer: MD5 of every byte before it, then the package offset.
    return body + hashlib.md5(body).digest() + struct.pack("<I", len(stub))


# --- the fixtures ------------------------------------------------------------------------

def ft(year_seconds, fraction):
    """A FILETIME: seconds after 1601-01-01 plus 100-ns units."""
    return year_seconds * 10_000_000 + fraction


# Seconds from 1601-01-01 to a few dates, so the times read as real ones.
UNIX_EPOCH = 11_644_473_600
T2019 = UNIX_EPOCH + 1_546_300_800   # 2019-01-01 00:00:00 UTC
T2021 = UNIX_EPOCH + 1_609_459_200   # 2021-01-01 00:00:00 UTC
T2023 = UNIX_EPOCH + 1_672_531_200   # 2023-01-01 00:00:00 UTC


def times(base, step):
    """Three distinct FILETIMEs (creation, last access, last write)."""
    return (ft(base + step, 1_234_567), ft(base + 3 * step, 7_654_321), ft(base + 2 * step, 5_000_000))


KEY_FILE = {
    "name": "golden.kf",
    "version": 0x0100,
    "file_id": lcg_bytes(7001, 16),
    "records": [
        (lcg_bytes(7002, 16), lcg_bytes(7003, 21)),
        (lcg_bytes(7004, 16), lcg_bytes(7005, 21)),
        (lcg_bytes(7006, 16), lcg_bytes(7007, 21)),
    ],
}

DESCRIPTION = (b"Golden package one.\r\n"
               b"It holds a small nested tree:\r\n"
               b"\tstored, bzip2 and empty files.\r\n")

FIXTURES = [
    {
        # Password, CBC, EDE; description and summary; nested directories
        # three levels deep closed by EndDir tags; stored, bzip2, empty
        # (no data at all) and flag-only files; a read-only file.
        "file": "password_cbc_ede.pkg",
        "password": "golden password",
        "magic": MAGIC_TORVANE, "flags": FLAG_SUMMARY, "mode": MODE_CBC, "eee": 0,
        "stub": (101, 64), "prefix": (102, 16),
        "description": DESCRIPTION,
        "entries": [
            ("file", "readme.txt", ATTR_ARCHIVE, times(T2019, 101), "stored",
             ("hex", b"Read me first.\r\n".hex())),
            ("dir", "docs", ATTR_DIRECTORY),
            ("file", "docs/notes.txt", ATTR_ARCHIVE, times(T2019, 202), "bzip2",
             ("text", 40)),
            ("file", "docs/empty.dat", ATTR_ARCHIVE, times(T2019, 303), "none", ("hex", "")),
            ("dir", "docs/deep", ATTR_DIRECTORY),
            ("dir", "docs/deep/deeper", ATTR_DIRECTORY),
            ("file", "docs/deep/deeper/leaf.bin", ATTR_READONLY | ATTR_ARCHIVE,
             times(T2019, 404), "stored", ("lcg", 103, 300)),
            ("enddir",),
            ("file", "docs/deep/flag-only.txt", ATTR_NORMAL, times(T2019, 505), "stored",
             ("hex", "")),
            ("enddir",),
            ("enddir",),
            ("dir", "second", ATTR_DIRECTORY),
            ("file", "second/Caf\u00e9 menu.txt", ATTR_ARCHIVE, times(T2019, 606), "bzip2",
             ("hex", b"coffee, tea\n".hex())),
            ("enddir",),
            ("file", "last.txt", ATTR_ARCHIVE, times(T2019, 707), "stored",
             ("hex", b"the end\n".hex())),
        ],
    },
    {
        # Key file (second of three records), CFB, EEE; other brand; no flags;
        # shortest prefix (the length byte alone).
        "file": "keyfile_cfb_eee.pkg",
        "record": 1,
        "magic": MAGIC_PELLMOOR, "flags": 0, "mode": MODE_CFB, "eee": 1,
        "stub": (201, 64), "prefix": (202, 0),
        "entries": [
            ("dir", "data", ATTR_DIRECTORY),
            ("file", "data/table.csv", ATTR_ARCHIVE, times(T2021, 111), "bzip2",
             ("text", 12)),
            ("file", "data/raw.bin", ATTR_READONLY, times(T2021, 222), "stored",
             ("lcg", 203, 777)),
            ("enddir",),
            ("file", "top.txt", ATTR_ARCHIVE, times(T2021, 333), "stored",
             ("hex", b"top level\n".hex())),
        ],
    },
    {
        # Password, OFB, EEE; description without summary; the longest
        # prefix; a payload of several 16384-byte buffers: a stored
        # pseudo-random file and a bzip2 file that decompresses to more than
        # four 16384-byte pieces.
        "file": "password_ofb_eee_large.pkg",
        "password": "Large & Golden",
        "magic": MAGIC_PELLMOOR, "flags": 0, "mode": MODE_OFB, "eee": 1,
        "stub": (301, 64), "prefix": (302, 32),
        "description": b"Two large files.\r\n",
        "entries": [
            ("dir", "big", ATTR_DIRECTORY),
            ("file", "big/random.bin", ATTR_ARCHIVE, times(T2023, 1234), "stored",
             ("lcg", 303, 45000)),
            ("file", "big/text.txt", ATTR_ARCHIVE, times(T2023, 2345), "bzip2",
             ("text", 1200)),
            ("enddir",),
            ("file", "after.txt", ATTR_ARCHIVE, times(T2023, 3456), "stored",
             ("hex", b"after the large files\n".hex())),
        ],
    },
    {
        # Key file (last record), ECB, EDE; summary only; no directories.
        "file": "keyfile_ecb_ede.pkg",
        "record": 2,
        "magic": MAGIC_TORVANE, "flags": FLAG_SUMMARY, "mode": MODE_ECB, "eee": 0,
        "stub": (401, 64), "prefix": (402, 7),
        "entries": [
            ("file", "one.txt", ATTR_ARCHIVE, times(T2021, 4444), "stored",
             ("hex", b"one\n".hex())),
            ("file", "two.txt", ATTR_READONLY | ATTR_ARCHIVE, times(T2021, 5555), "bzip2",
             ("hex", b"two two two two\n".hex())),
            ("file", "three.dat", ATTR_ARCHIVE, times(T2021, 6666), "none", ("hex", "")),
        ],
    },
]


# --- manifest -----------------------------------------------------------------------------

MANIFEST_HEADER = """\
# Golden packages and key file: the inputs they were made from and the tree
# each one holds. Written by make_golden.py; do not edit by hand.
#
# One item per line, words separated by single spaces; numbers in decimal,
# byte strings in lowercase hex ("-" for none).
#
#   keyfile NAME VERSION FILEID        a key file, followed by its records:
#   record ID MATERIAL                   record id (16 bytes), key material (21)
#   package NAME                       a package, followed by its lines:
#   stub SEED LENGTH                     stub bytes from the generator
#   magic HEX / flags N / mode N / eee N header words as stored (flags bit 1
#                                        goes with the description line)
#   password HEXUTF8                     password text, UTF-8 as hex
#   key KEYFILE INDEX                    or: key file record (0-based)
#   prefix LENGTH HEX                    prefix length byte value and the bytes
#                                        after it (LENGTH-1 of them)
#   description HEX                      description text (absent: none)
#   dir PATH ATTRIBUTES                  entries in stream order; PATH uses '/'
#   enddir                               and is hex of its UTF-8 bytes
#   file PATH ATTRIBUTES CREATION ACCESS WRITE ENCODING SIZE SHA256 RECIPE
#                                        ENCODING: none (no data bytes at all),
#                                        stored or bzip2 (libbz2 level 9);
#                                        RECIPE: hex HEX | lcg SEED LENGTH |
#                                        text COUNT
#   end                                  end of the package
#
# The generator: state = state * 1103515245 + 12345 (mod 2^32), one byte per
# step, bits 16..23 of the new state, starting from the seed.
# Text recipe: COUNT lines "golden line %05d: the quick brown fox jumps over
# the lazy dog\\n" numbered from 0.
"""


def recipe_words(recipe):
    if recipe[0] == "hex":
        return "hex " + (recipe[1] or "-")
    return " ".join(str(x) for x in recipe)


def manifest_text(kf):
    lines = [MANIFEST_HEADER]
    lines.append("keyfile %s %d %s" % (kf["name"], kf["version"], kf["file_id"].hex()))
    for record_id, material in kf["records"]:
        lines.append("record %s %s" % (record_id.hex(), material.hex()))
    for fx in FIXTURES:
        lines.append("")
        lines.append("package " + fx["file"])
        lines.append("stub %d %d" % fx["stub"])
        lines.append("magic %08x" % fx["magic"])
        flags = fx["flags"] | (FLAG_DESCRIPTION if fx.get("description") is not None else 0)
        lines.append("flags %d" % flags)
        lines.append("mode %d" % fx["mode"])
        lines.append("eee %d" % fx["eee"])
        if "password" in fx:
            lines.append("password " + fx["password"].encode("utf-8").hex())
        else:
            lines.append("key %s %d" % (kf["name"], fx["record"]))
        rest = lcg_bytes(*fx["prefix"])
        lines.append("prefix %d %s" % (1 + len(rest), rest.hex() or "-"))
        if fx.get("description") is not None:
            lines.append("description " + fx["description"].hex())
        for e in fx["entries"]:
            if e[0] != "enddir":
                lines.append("# " + e[1])
            if e[0] == "dir":
                lines.append("dir %s %d" % (e[1].encode("utf-8").hex(), e[2]))
            elif e[0] == "enddir":
                lines.append("enddir")
            else:
                _, path, attributes, (c, a, w), encoding, recipe = e
                content = content_from(recipe)
                lines.append("file %s %d %d %d %d %s %d %s %s" % (
                    path.encode("utf-8").hex(), attributes, c, a, w, encoding, len(content),
                    hashlib.sha256(content).hexdigest(), recipe_words(recipe)))
        lines.append("end")
    return "\n".join(lines) + "\n"


def main():
    self_check()
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {KEY_FILE["name"]: key_file_bytes(KEY_FILE)}
    for fx in FIXTURES:
        files[fx["file"]] = package_bytes(fx, KEY_FILE)
    files["manifest.txt"] = manifest_text(KEY_FILE).encode("utf-8")
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print("%-28s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
