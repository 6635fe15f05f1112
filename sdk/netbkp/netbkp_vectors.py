#!/usr/bin/python3
"""Known answers for the network-backup secret, computed on a path that
shares no code with the library: passlib's own pure-Python DES crypt (its
"builtin" backend, not libcrypt) for the DES half and for the rotor key,
the rotor machine of password_vectors.py (written anew there from the
classic crypt(1)), Python's base64 module for the text, and for the factory
accounts of orva-sim passlib's MD5-crypt and password_vectors.py's LM and NT
(openssl with its legacy provider).

    apt-get install python3-passlib
    /usr/bin/python3 sdk/netbkp/netbkp_vectors.py
"""
import base64
import sys
from pathlib import Path

from passlib.hash import des_crypt, md5_crypt

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "encoding"))
from password_vectors import lm, nt, rotor  # noqa: E402  (the rotor written anew there)

des_crypt.set_backend("builtin")
md5_crypt.set_backend("builtin")

# The settings of orva-sim's factory file (tools/sim/accounts.cpp).
STRCRYPT = ("0rvaNBk9!", "nB", 1046527)
SALT = "kqzt"


def des(password, salt):
    return des_crypt.using(salt=salt[:2]).hash(password)


def scramble(data, text, salt, seed):
    # The rotor key from passlib's DES, not libcrypt's.
    return rotor(data, des(text, salt).encode(), seed)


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
    return lm(password, "cp437").hex().upper(), nt(password).hex().upper()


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
