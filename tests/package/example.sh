#!/usr/bin/env bash
# example.sh BUILD SOURCE SCRATCH: the example firmware project, found through BUILD's CMake
# package, builds and plays both animations; after a change only what it touches is made
# again: a picture's animation, its compiled files, the file that includes its header and the
# link, never the other animation.
# Then the same for a Cortex-M0, through the package found as a cross build finds it.
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch"
fail() { echo "example: $*" >&2; exit 1; }

# A copy, so that the pictures can be changed.
cp -r "$source/examples/boot-animation" "$scratch/src"
out=$scratch/build
cmake -S "$scratch/src" -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$build" >"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; fail "does not configure"; }

# Builds, plays, and says what the build tool did: one word per step that ran.
steps() {
  cmake --build "$out" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "does not build"; }
  "$out/play_animations" >/dev/null || fail "the animations do not play as their frame files"
  sed -n -E 's/^\[[0-9]+\/[0-9]+\] //p' "$scratch/log" | sed -E \
    -e 's/^Tessarin animation ([a-z]+):.*/\1-animation/' \
    -e 's/^Building C object CMakeFiles\/[a-z_]+\.dir\/(tessarin\/)?(.*)\.c\.o$/\2.o/' \
    -e 's/^Linking C executable .*/link/' \
    -e '/^Re-checking globbed directories/d' -e '/^Re-running CMake/d' | sort | xargs
}
sums() { md5sum "$out"/tessarin/{boot,spinner}/logo.c | awk '{ print $1 }' | xargs; }
expect() { [[ $2 == "$3" ]] || fail "$1: expected [$2], the build did [$3]"; }

expect "the first build" \
  "boot-animation boot/logo.o boot/logo_timing.o link play.o spinner-animation spinner/logo.o" "$(steps)"
expect "a second build" "" "$(steps)"
before=$(sums)

cp "$scratch/src/pictures/spinner/3.png" "$scratch/src/pictures/spinner/1.png"
expect "a spinner frame changed" "link play.o spinner-animation spinner/logo.o" "$(steps)"
after=$(sums)
[[ ${after%% *} == "${before%% *}" && ${after#* } != "${before#* }" ]] ||
  fail "only spinner/logo.c should change: $before -> $after"

touch "$scratch/src/pictures/boot.gif"
expect "the boot picture touched" "boot-animation boot/logo.o boot/logo_timing.o link play.o" "$(steps)"

cmake -DBOOT_BACKGROUND=1E90FF "$out" >/dev/null
expect "an option changed" "boot-animation boot/logo.o boot/logo_timing.o link play.o" "$(steps)"
[[ $(sums) != "$after" ]] || fail "the option left boot/logo.c as it was"
cmake "$out" >/dev/null
expect "configured again as it was" "" "$(steps)"

# The folder's new file is seen when the build starts, and CMake runs again.
cp "$scratch/src/pictures/spinner/4.png" "$scratch/src/pictures/spinner/5.png"
expect "a frame added to the folder" "link play.o spinner-animation spinner/logo.o" "$(steps)"
frames=$("$out/play_animations" | sed -n 's/^spinner: \([0-9]*\) frames.*/\1/p')
[[ $frames == 5 ]] || fail "the spinner has $frames frames, not 5"

# For a 32-bit microcontroller the same package serves: the converter runs on this machine.
cross=$scratch/cortex-m0
cmake -S "$scratch/src" -B "$cross" -G Ninja -DTessarin_DIR="$build" \
  -DCMAKE_TOOLCHAIN_FILE="$source/tests/package/cortex-m0.cmake" >"$scratch/log" 2>&1 &&
  cmake --build "$cross" >>"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; fail "the Cortex-M0 build fails"; }
echo "example: built, played, made again only where it changed; for a Cortex-M0:"
arm-none-eabi-size "$cross"/CMakeFiles/play_animations.dir/{play.c,tessarin/*/logo.c}.obj
