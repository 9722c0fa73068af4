#!/usr/bin/env bash
# fresh-debian.sh DEB SOURCE SCRATCH: a fresh Debian 12 (debootstrap's minbase) in SCRATCH; the
# package installed there with apt-get as a user would, but without recommended packages, so
# that what it declares is shown to be enough; both programs run; apt-get remove leaves none
# of its files. Needs root and Debian's mirror (DEBIAN_MIRROR).
set -euo pipefail
deb=$(realpath "$1") source=$(realpath "$2") scratch=$3
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=$scratch/root
fail() { echo "fresh-debian: $*" >&2; exit 1; }

cleanup() {
  for mount in "$root/dev/pts" "$root/proc"; do
    if mountpoint -q "$mount"; then umount "$mount"; fi
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
mkdir -p "$scratch"
cleanup

# The host's apt cache keeps the downloads for the next time. A mirror caught between two
# updates answers with a Release that does not match its signature: a second try gets one.
started=$SECONDS
for try in 1 2 3; do
  debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$root" "$mirror" \
    >"$scratch/debootstrap.log" 2>&1 && break
  tail -n 5 "$scratch/debootstrap.log" >&2
  ((try < 3)) || fail "debootstrap failed three times"
  cleanup
  sleep 10
done
echo "fresh-debian: Debian 12 made in $((SECONDS - started)) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t devpts devpts "$root/dev/pts"
cp "$deb" "$root/tmp/"
cp "$source/samples/bounce.gif" "$source/tests/package/square_8x6.webp" "$root/tmp/"

started=$SECONDS
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive QT_QPA_PLATFORM=offscreen deb="/tmp/$(basename "$deb")" \
  /bin/bash -euo pipefail -c '
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "$deb" >/tmp/install.log 2>&1 ||
      { cat /tmp/install.log; exit 1; }
    echo "fresh-debian: $(grep -c "^Setting up" /tmp/install.log) packages set up"
    tessarin-convert --version
    tessarin --version
    for picture in /tmp/bounce.gif /tmp/square_8x6.webp; do
      tessarin-convert -q -W 32 -H 24 -o /tmp/work "$picture"
      test -s /tmp/work/logo.c
    done
    status=0
    timeout 3 tessarin 2>/tmp/dialog.log || status=$?
    test $status = 124 || { cat /tmp/dialog.log; echo "the dialog ended with $status"; exit 1; }
    dpkg -L tessarin >/tmp/files
    apt-get remove -y -qq tessarin >/tmp/remove.log 2>&1 || { cat /tmp/remove.log; exit 1; }
    left=$(while read -r f; do if [ -e "$f" ] && [ ! -d "$f" ]; then echo "$f"; fi; done </tmp/files)
    test -z "$left" || { echo "left behind: $left"; exit 1; }
    # No conffiles: removed, dpkg keeps nothing of it.
    status=$(dpkg-query -W -f="\${db:Status-Status}" tessarin 2>/dev/null || true)
    test -z "$status" || test "$status" = not-installed || { echo "dpkg: $status"; exit 1; }
  ' || fail "in the fresh Debian"
echo "fresh-debian: $(basename "$deb") installed, run and removed in $((SECONDS - started)) s"
