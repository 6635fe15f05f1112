#!/usr/bin/env bash
# What `make test-bigendian` needs beyond `make test`: the s390x cross
# toolchain and user-mode emulation (Debian packages; no binfmt handler is
# registered, the build names the emulator), and the s390x packages of the
# libraries unpacked into SYSROOT.
#
# The libraries are Debian's own s390x packages (libicu-dev:s390x, ...),
# fetched with apt and unpacked rather than installed side by side with the
# host's: a multiarch install needs every shared package (libc6,
# linux-libc-dev, libssl3) at the same version on both architectures, and
# where the security archive no longer carries s390x, as for bookworm, the
# host's are newer than any s390x build and apt refuses.
# Usage: setup_bigendian.sh SYSROOT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/apt_missing.sh"
sysroot=${1:?usage: setup_bigendian.sh SYSROOT}
apt_install_missing crossbuild-essential-s390x qemu-user icu-devtools

libraries=(libicu72 libicu-dev libdb5.3 libdb5.3-dev libnettle8 libhogweed6 libgmp10 nettle-dev
           libcrypt1 libcrypt-dev libgtest-dev)
stamp=$sysroot/.unpacked
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${libraries[*]}" ]; then exit 0; fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx s390x; then
  echo "setup: adding the s390x architecture to apt's package lists"
  "${sudo_cmd[@]}" dpkg --add-architecture s390x
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
rm -rf "$sysroot"
mkdir -p "$sysroot/debs"
echo "setup: unpacking ${libraries[*]} (s390x) into $sysroot"
(cd "$sysroot/debs" && apt-get download -qq "${libraries[@]/%/:s390x}")
for deb in "$sysroot"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
rm -rf "$sysroot/debs"
# Links that name absolute paths would lead out of the sysroot.
find "$sysroot" -type l -lname '/*' | while read -r link; do
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
done
echo "${libraries[*]}" >"$stamp"
