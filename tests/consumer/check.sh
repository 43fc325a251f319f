#!/usr/bin/env bash
# Installs a built tree into a prefix inside it, then builds and runs the
# consumer program against that prefix through CMake and through
# pkg-config. Usage: tests/consumer/check.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build dir}" && pwd)"
prefix="$build/stage"
work="$build/consumer"
rm -rf "$prefix" "$work"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "-- find_package(tlwcore)"
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/tlwconsumer"

echo "-- pkg-config tlwcore"
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name tlwcore.pc -print -quit)")"
libdir="$(pkg-config --variable=libdir tlwcore)"
# shellcheck disable=SC2046
cc -std=c11 -pedantic-errors -Wall -Werror "$here/consumer.c" -o "$work/tlwconsumer_pc" \
   $(pkg-config --cflags --libs tlwcore) -Wl,-rpath,"$libdir"
"$work/tlwconsumer_pc"
