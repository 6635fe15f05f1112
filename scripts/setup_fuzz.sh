#!/usr/bin/env bash
# clang with libFuzzer for `make fuzz`: 16, as Debian 12's clang 14 cannot
# compile the C++20 source_location of libstdc++ (and 15 comes without its
# libFuzzer); kept out of the set-up
# that `make test` runs.
set -euo pipefail
. "$(dirname "$0")/apt_missing.sh"
apt_install_missing clang-16 libclang-rt-16-dev
