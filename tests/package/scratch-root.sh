#!/usr/bin/env bash
# scratch-root.sh BUILD SOURCE VERSION SCRATCH: the Debian package made from BUILD declares what
# its programs load, installs into an empty root with dpkg, runs from there (both programs,
# the pages, the completion, the CMake package), and its purge leaves the root as it was.
# The libraries come from this machine, not from the root: tests/package/fresh-debian.sh
# (make package-test) proves the declared dependencies on a fresh Debian.
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") version=$3 scratch=$4
export PATH=$PATH:/usr/sbin:/sbin LC_ALL=C.UTF-8
rm -rf "$scratch" && mkdir -p "$scratch"
fail() { echo "scratch-root: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$scratch/out/tessarin_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") in $(ls "$scratch/out")"

# Depends names the package of every library either program links, and of Qt's WebP reader.
depends=$(dpkg-deb -f "$deb" Depends)
declared() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
owner() { { dpkg -S "$1" 2>/dev/null || true; } | head -n 1 | sed "s/:.*//"; }
dpkg-deb -x "$deb" "$scratch/contents"
for program in "$scratch"/contents/usr/bin/*; do
  [[ -z $(readelf -d "$program" | grep -E 'RPATH|RUNPATH') ]] || fail "$program has a run path"
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  while read -r soname path; do
    package=$(owner "$path")
    [[ $package ]] || package=$(owner "$(realpath "$path")")
    declared "$package" || fail "$(basename "$program") links $soname of $package, not in: $depends"
  done < <(ldd "$program" | awk -v needed="$needed" 'BEGIN { split(needed, n, "\n"); for (i in n) want[n[i]] = 1 }
                                                     $2 == "=>" && ($1 in want) { print $1, $3 }')
done
webp=$(owner '*/qt6/plugins/imageformats/libqwebp.so')
declared "$webp" || fail "the WebP plugin's $webp is not in: $depends"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The libraries are this machine's; the root holds the package alone.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" \
  >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }

for file in bin/tessarin bin/tessarin-convert share/man/man1/tessarin.1.gz \
  share/man/man1/tessarin-convert.1.gz share/bash-completion/completions/tessarin-convert \
  share/doc/tessarin/copyright lib/cmake/Tessarin/TessarinConfig.cmake \
  lib/cmake/Tessarin/TessarinConfigVersion.cmake lib/cmake/Tessarin/TessarinAnimation.cmake \
  share/applications/io.tessarin.Tessarin.desktop \
  share/metainfo/io.tessarin.Tessarin.metainfo.xml \
  share/icons/hicolor/scalable/apps/io.tessarin.Tessarin.svg; do
  [[ -f $root/usr/$file ]] || fail "the package has no /usr/$file"
done
outside=$(dpkg --root="$root" -L tessarin | grep -v -E '^/(\.|usr(/.*)?)$' || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
desktop-file-validate "$root"/usr/share/applications/*.desktop >/dev/null ||
  fail "$(desktop-file-validate "$root"/usr/share/applications/*.desktop)"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml >/dev/null ||
  fail "$(appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml)"

# Both programs, from the root. HOME and XDG_* keep what they write in the scratch folder.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
export XDG_RUNTIME_DIR=$scratch/home/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
bin=$root/usr/bin
[[ $("$bin/tessarin-convert" --version) == "tessarin-convert $version" ]] || fail "--version"
[[ $("$bin/tessarin" --version) == "tessarin $version" ]] || fail "tessarin --version"
for picture in "$source/samples/bounce.gif" "$source/tests/package/square_8x6.webp"; do
  "$bin/tessarin-convert" -q -W 32 -H 24 -o "$scratch/work" "$picture"
  [[ -s $scratch/work/logo.c && -f $scratch/work/0001.bmp ]] || fail "no logo.c from $picture"
done
# The dialog opens and stays until it is stopped.
status=0
timeout 3 "$bin/tessarin" 2>"$scratch/dialog.log" || status=$?
((status == 124)) || fail "the dialog ended with status $status: $(cat "$scratch/dialog.log")"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
done
# bash-completion finds the completion where the package put it, the first time it is needed.
loaded=$(XDG_DATA_DIRS=$root/usr/share BASH_COMPLETION_USER_DIR=$scratch/none bash -c \
  'source /usr/share/bash-completion/bash_completion &&
   __load_completion tessarin-convert && complete -p tessarin-convert')
[[ $loaded == "complete -F _tessarin_convert tessarin-convert" ]] || fail "completion: $loaded"

# The CMake package, found under the root's prefix, builds the example firmware project.
cmake -S "$source/examples/boot-animation" -B "$scratch/example" -G Ninja \
  -DCMAKE_PREFIX_PATH="$root/usr" >"$scratch/example.log" 2>&1 ||
  { cat "$scratch/example.log" >&2; fail "the example does not configure"; }
grep -qx "Tessarin_DIR:PATH=$root/usr/lib/cmake/Tessarin" "$scratch/example/CMakeCache.txt" ||
  fail "the example found another Tessarin: $(grep Tessarin_DIR "$scratch/example/CMakeCache.txt")"
cmake --build "$scratch/example" >>"$scratch/example.log" 2>&1 ||
  { cat "$scratch/example.log" >&2; fail "the example does not build"; }
"$scratch/example/play_animations" >/dev/null

dpkg --root="$root" --force-not-root --log=/dev/null --purge tessarin >/dev/null
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg*')
[[ -z $left ]] || fail "left behind after the purge: $left"
known=$(ls "$root/var/lib/dpkg/info" | grep '^tessarin\.' || true)
[[ -z $known ]] || fail "dpkg still keeps: $known"
echo "scratch-root: $(basename "$deb") installed, run and purged"
