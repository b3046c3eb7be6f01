#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds a small C host
# against it twice: with pkg-config and with CMake's find_package(zk).
set -euo pipefail
build=$1
work=$2
# A sanitizer build's library needs the host built with the same runtime.
sanitize=${3:-}
flags=""
if [ -n "$sanitize" ]; then flags="-fsanitize=$sanitize"; fi
rm -rf "$work"
mkdir -p "$work/host"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name 'libzk.so' -printf '%h\n' | head -n 1)
cat > "$work/host/host.c" <<'C'
#include <stdio.h>
#include <zk.h>
static void on_log(int32_t level, const char *line) { (void)level; (void)line; }
int main(int argc, char **argv) {
  /* The installed header and the installed library are one version. */
  if (zk_version() != ZK_VERSION_NUMBER) return 2;
  zk_set_log_callback(on_log, 16);
  void *file = zk_file_init(argc > 1 ? argv[1] : "host-scratch.bin");
  if (!file) return 1;
  int ok = zk_file_write(file, 8, "host", 4) == 1;
  zk_file_free(file);
  printf("%s\n", ok ? "host ok" : "host failed");
  return ok ? 0 : 1;
}
C
# pkg-config
PKG_CONFIG_PATH="$libdir/pkgconfig" cc $flags -o "$work/host/host-pc" "$work/host/host.c" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs zk)
LD_LIBRARY_PATH="$libdir" "$work/host/host-pc" "$work/host/a.bin"
# The package's version is the header's.
header_version=$(sed -n 's/^#define ZK_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
  "$work/prefix/include/zk.h" | paste -sd.)
package_version=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion zk)
if [ "$header_version" != "$package_version" ]; then
  echo "zk.pc says $package_version, the header $header_version"; exit 1
fi
# find_package
cat > "$work/host/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.16)
project(host C)
find_package(zk REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE zk::zk)
CM
cmake -S "$work/host" -B "$work/host/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/host/build" >/dev/null
"$work/host/build/host" "$work/host/b.bin"
# As a subproject (add_subdirectory), only the library is configured: no
# tests, benchmarks or tool unless the parent asks for them.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work/parent"
cat > "$work/parent/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.24)
project(parent C CXX)
add_subdirectory("$source_dir" zk)
add_executable(host host.c)
target_link_libraries(host PRIVATE zk::zk)
CM
cp "$work/host/host.c" "$work/parent/host.c"
cmake -S "$work/parent" -B "$work/parent/build" >/dev/null
targets=$(cmake --build "$work/parent/build" --target help)
for target in zk host; do
  grep -q "\.\.\. $target\$" <<<"$targets" || { echo "subproject: target $target missing"; exit 1; }
done
for target in zk_tool zk_frame_tests zk_bench_frame zk_replay_media; do
  if grep -q "\.\.\. $target\$" <<<"$targets"; then echo "subproject: $target configured"; exit 1; fi
done
echo "subproject configures the library alone"
