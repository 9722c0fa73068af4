#!/usr/bin/env bash
# The codec benchmark on the peer animations: makes the peers' inputs, converts the 60- and
# 240-frame GIFs (and the still photo) with tessarin-convert, and runs bench_codec on the
# logo.c files, beside its own boot screen.
#   bench/codec/peer-logos.sh [BIN_DIR [WORK_DIR]]   (PEERS: the peers folder, ../shared/peers)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin}
work=${2:-${TMPDIR:-/tmp}/tessarin-codec-bench}
peers=${PEERS:-$root/../shared/peers}
mkdir -p "$work"
[[ -f $work/anim_480x360_240.gif ]] || /usr/bin/python3 "$peers/gen_inputs.py" "$work"
logos=()
for spec in "anim_480x360_60.gif 800 600" "anim_480x360_240.gif 800 600" \
            "anim_480x360_240.gif 200 100" "still_1920x1080.png 800 600" \
            "still_1920x1080.jpg 240 240"; do
  read -r picture width height <<<"$spec"
  out=$work/${picture%.*}_${width}x$height
  [[ -f $out/logo.c ]] || "$bin/tessarin-convert" -q -W "$width" -H "$height" -o "$out" "$work/$picture"
  logos+=("$out/logo.c")
done
TESSARIN_CODEC_LOGOS=$(IFS=:; echo "${logos[*]}") QT_QPA_PLATFORM=offscreen \
  "$bin/bench_codec" --benchmark_counters_tabular=true "${@:3}"
