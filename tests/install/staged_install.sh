# Sourced by the installed-library checks: installs the build given as $1
# into a fresh folder and sets stage (the prefix), libdir (where the
# libraries went), work (a scratch folder removed on exit),
# PKG_CONFIG_PATH and fail().
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage" >/dev/null
libdir=$(dirname "$(find "$stage" -name 'liborvasdk.so.*.*.*' -print -quit)")
[ -n "$libdir" ] && [ "$libdir" != . ] || fail "no versioned shared library in $stage"
export PKG_CONFIG_PATH=$libdir/pkgconfig
