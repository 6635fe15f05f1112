#!/usr/bin/env python3
"""Known answers for password_test.cpp, computed on a path that shares no
code with the library: Python's own str.upper() and code-page codecs prepare
the password (not ICU), the openssl command with its legacy provider does
DES and MD4 (not nettle), and the rotor scrambler is written anew below
from the classic crypt(1) (only crypt(3) is shared, through Python).

    python3 sdk/encoding/password_vectors.py
"""
import subprocess
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

LEGACY = ["-provider", "legacy", "-provider", "default"]


def openssl(args, data):
    return subprocess.run(["openssl"] + args + LEGACY, input=data, capture_output=True, check=True).stdout


def des_key(half):
    # 56 bits, 7 to a byte in the high bits, parity bit 0.
    bits = int.from_bytes(half, "big")
    return bytes(((bits >> (49 - 7 * i)) & 0x7F) << 1 for i in range(8))


def des(key, block):
    return openssl(["enc", "-des-ecb", "-nopad", "-K", key.hex()], block)


def lm(password, codec):
    prepared = password.upper().encode(codec)[:14].ljust(14, b"\0")
    return b"".join(des(des_key(prepared[i:i + 7]), b"KGS!@#$%") for i in (0, 7))


def nt(password):
    return openssl(["dgst", "-md4", "-binary"], password.encode("utf-16-le"))


def i32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x & 0x80000000 else x


def scramble(data, text, salt, seed):
    key = crypt.crypt(text, salt).encode()
    assert len(key) == 13
    return rotor(data, key, seed)


def rotor(data, key, seed):
    """The rotor machine of classic crypt(1) keyed by a 13-byte DES crypt()
    result and the initial seed."""
    for i in range(13):
        seed = i32(seed * key[i] + i)
    t1, t3 = list(range(256)), [0] * 256
    for i in range(256):
        seed = i32(5 * seed + key[i % 13])
        rem = abs(seed) % 65521 * (-1 if seed < 0 else 1)  # C's remainder
        r = rem & 0xFFFF
        k = 255 - i
        j = (r & 0xFF) % (k + 1)
        r >>= 8
        t1[k], t1[j] = t1[j], t1[k]
        if t3[k] != 0:
            continue
        j = (r & 0xFF) % k
        while t3[j] != 0:
            j = (j + 1) % k
        t3[k], t3[j] = j, k
    t2 = [0] * 256
    for i in range(256):
        t2[t1[i]] = i
    out, n1, n2 = bytearray(), 0, 0
    for c in data:
        out.append((t2[(t3[(t1[(c + n1) & 0xFF] + n2) & 0xFF] - n2) & 0xFF] - n1) & 0xFF)
        n1 += 1
        if n1 == 256:
            n1, n2 = 0, (n2 + 1) & 0xFF
    return bytes(out)


if __name__ == "__main__":
    for password, codec in [("", "cp437"), ("password", "cp437"), ("M\u00fcller-Stra\u00dfe", "cp437"),
                            ("M\u00fcller-Stra\u00dfe", "cp1252"),
                            ("\u30d1\u30b9\u30ef\u30fc\u30c9\u65e5\u672c", "cp932")]:
        print(f"{password.encode('unicode_escape').decode()!s:40} {codec:7} LM {lm(password, codec).hex().upper()}"
              f"  NT {nt(password).hex().upper()}")

    for data, text, salt, seed in [(b"rsync-Secret1", "orvakey!9", "Qx", 123),
                                   (b"x" * 300, "orvakey!9", "Qx", -7)]:
        print(f"scramble {data[:16]!r} ({len(data)} bytes) key {text!r} salt {salt!r} seed {seed}: "
              f"{scramble(data, text, salt, seed).hex()}")
