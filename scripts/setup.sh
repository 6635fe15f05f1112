#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
. "$(dirname "$0")/apt_missing.sh"
apt_install_missing build-essential pkg-config cmake ninja-build libdb5.3-dev libicu-dev \
  libcrypt-dev nettle-dev libgtest-dev libbenchmark-dev util-linux \
  icu-devtools db5.3-util passwd samba-common-bin postgresql
