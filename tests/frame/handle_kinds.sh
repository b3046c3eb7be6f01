#!/usr/bin/env bash
# Builds handle_kinds_host.c as C and as C++ against include/, with and
# without ZK_TYPED_HANDLES, links it to the shared library and runs it: the
# same symbols serve both modes. Then checks that handing a tracker to
# zk_free_decoder fails to compile with typed handles (in C as the
# incompatible-pointer error) and compiles without them.
set -euo pipefail
cc=$1
cxx=$2
include=$3
library=$4
work=$5
# A sanitizer build's library needs the host built with the same runtime.
sanitize=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
libdir=$(dirname "$library")
extra=()
if [ -n "$sanitize" ]; then extra=("-fsanitize=$sanitize"); fi
build() {  # build LANGUAGE MODE OUTPUT [FLAGS...]
  local language=$1 mode=$2 out=$3
  shift 3
  local compiler=$cc standard=(-std=c99)
  if [ "$language" = c++ ]; then compiler=$cxx standard=(-x c++ -std=c++17); fi
  local typed=()
  if [ "$mode" = typed ]; then typed=(-DZK_TYPED_HANDLES); fi
  "$compiler" "${standard[@]}" -Wall -Wextra -Wpedantic -Werror "${typed[@]}" "$@" "${extra[@]}" \
    -I"$include" "$here/handle_kinds_host.c" -o "$out" -L"$libdir" -lzk -Wl,-rpath,"$libdir"
}
for language in c c++; do
  for mode in void typed; do
    name="$language-$mode"
    mkdir -p "$work/$name"
    build "$language" "$mode" "$work/$name/host"
    "$work/$name/host" "$work/$name" >"$work/$name/out.txt" 2>&1 ||
      { echo "$name: the host failed"; cat "$work/$name/out.txt"; exit 1; }
    grep -qx "host ok" "$work/$name/out.txt" || { echo "$name: no 'host ok'"; exit 1; }
    if build "$language" "$mode" "$work/$name/wrong" -DZK_WRONG_KIND 2>"$work/$name/wrong.txt"; then
      if [ "$mode" = typed ]; then
        echo "$name: a tracker handed to zk_free_decoder compiled"
        exit 1
      fi
    elif [ "$mode" = void ]; then
      echo "$name: the host with a tracker handed to zk_free_decoder did not compile:"
      cat "$work/$name/wrong.txt"
      exit 1
    elif ! grep -q "zk_free_decoder" "$work/$name/wrong.txt"; then
      echo "$name: the wrong handle failed to compile, but not at zk_free_decoder:"
      cat "$work/$name/wrong.txt"
      exit 1
    fi
    echo "$name: host ok; a wrong handle kind $([ "$mode" = typed ] && echo "does not compile" || echo "compiles")"
  done
done
