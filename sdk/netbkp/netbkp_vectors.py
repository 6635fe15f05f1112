#!/usr/bin/python3
"""Known answers for the network-backup secret, computed on a path that
shares no code with the library: passlib's own pure-Python DES crypt (its
"builtin" backend, not libcrypt) for the DES half and for the rotor key,
the rotor machine written anew below from the classic crypt(1), Python's
base64 module for the text, and for the factory accounts of orva-sim
passlib's MD5-crypt and openssl (legacy provider) for LM and NT.

    apt-get install python3-passlib
    /usr/bin/python3 sdk/netbkp/netbkp_vectors.py
"""
import base64
import subprocess

from passlib.hash import des_crypt, md5_crypt

des_crypt.set_backend("builtin")
md5_crypt.set_backend("builtin")

# The settings of orva-sim's factory file (tools/sim/accounts.cpp).
STRCRYPT = ("0rvaNBk9!", "nB", 1046527)
SALT = "kqzt"


def i32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x & 0x80000000 else x


def des(password, salt):
    return des_crypt.using(salt=salt[:2]).hash(password)


def scramble(data, text, salt, seed):
    key = des(text, salt).encode()
    for i in range(13):
        seed = i32(seed * key[i] + i)
    t1, t3 = list(range(256)), [0] * 256
    for i in range(256):
        seed = i32(5 * seed + key[i % 13])
        r = (abs(seed) % 65521 * (-1 if seed < 0 else 1)) & 0xFFFF
        k = 255 - i
        j = (r & 0xFF) % (k + 1)
        r >>= 8
        t1[k], t1[j] = t1[j], t1[k]
        if t3[k] != 0 or k == 0:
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


def one_line(data):
    # Encoding ends before a group of three whose first byte is 0.
    end = 0
    while end < len(data) and data[end] != 0:
        end += 3
    return base64.b64encode(data[:min(end, len(data))]).decode()


def secret(password):
    scrambled = scramble(password.encode(), *STRCRYPT)
    return f"{des(password, SALT)}|{one_line(scrambled)}", scrambled


def lm_nt(password):
    legacy = ["-provider", "legacy", "-provider", "default"]

    def openssl(args, data):
        return subprocess.run(["openssl"] + args + legacy, input=data, capture_output=True, check=True).stdout

    def des_key(half):
        bits = int.from_bytes(half, "big")
        return bytes(((bits >> (49 - 7 * i)) & 0x7F) << 1 for i in range(8))

    prepared = password.upper().encode("cp437")[:14].ljust(14, b"\0")
    lm = b"".join(openssl(["enc", "-des-ecb", "-nopad", "-K", des_key(prepared[i:i + 7]).hex()], b"KGS!@#$%")
                  for i in (0, 7))
    nt = openssl(["dgst", "-md4", "-binary"], password.encode("utf-16-le"))
    return lm.hex().upper(), nt.hex().upper()


for password in ["admin", "Rsync-Pass1", "", "x" * 40]:
    text, scrambled = secret(password)
    print(f"secret {password!r:16} {text}   (scrambled {scrambled.hex()})")

# A password whose scrambled form has a 0 byte at the start of a group of
# three: the text ends there. Each position turns exactly one byte value
# into 0; a printable one is looked for at the group starts up to 57.
for position in range(0, 60, 3):
    found = [c for c in range(0x21, 0x7F)
             if scramble(b"a" * position + bytes([c]), *STRCRYPT)[position] == 0]
    if found:
        candidate = "a" * position + chr(found[0]) + "tail"
        print(f"secret cut at a 0 byte: {candidate!r} {secret(candidate)[0]}"
              f"   (scrambled {scramble(candidate.encode(), *STRCRYPT).hex()})")
        break

print("DES with salt setting 'Zy':", des("Rsync-Pass1", "Zy"))
print("orva-sim factory admin:", md5_crypt.using(salt="orvasim0").hash("admin"), *lm_nt("admin"))
print("orva-sim factory guest:", md5_crypt.using(salt="orvasim1").hash(""), *lm_nt(""))
