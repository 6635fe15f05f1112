#!/usr/bin/env bash
# The 32-bit PowerPC cross compiler of `make check-powerpc`.
set -euo pipefail
. "$(dirname "$0")/apt_missing.sh"
apt_install_missing g++-powerpc-linux-gnu
