#!/usr/bin/env bash
# FAT32 at scale, kestory-cli against The Sleuth Kit on the same image: a 1 GiB volume (4 KiB
# clusters) with 100,000 small files in 100 folders, every other one deleted.
#   - scan: kestory-cli scan against fls -rd (target: at most 0.5 x);
#   - restore of all 50,000 deleted files: kestory-cli recover against tsk_recover (at most 0.25 x).
# Each is timed in alternating rounds (KESTORY_BENCH_ROUNDS, default 3) after one warm-up run of
# every side, and the median is kept. The image is built with mkfs.fat and mtools (no root) and
# cached.
#
#   bench/fat_bench.sh [IMAGE_FOLDER]      (default: build-release/bench-images)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

bench_require_tools mkfs.fat mcopy mdel fls tsk_recover python3
bench_find_cli
bench_begin "${1:-}"

FOLDERS=100
FILES_PER_FOLDER=1000
IMAGE="$BENCH_IMAGES/fat32-small-files.img"
STAMP="fat32 small files: $FOLDERS x $FILES_PER_FOLDER files of 200-6000 bytes, every other deleted, 2"

# The files are made in a folder first (in the restores' output folder, a tmpfs when there is one,
# where removing them afterwards is quick), copied in with one mcopy -s, and every other one is
# then deleted with mdel, many names per call.
build_image() {
  bench_image_ready "$IMAGE" "$STAMP" && return 0
  echo "building $IMAGE (100,000 files with mtools)" >&2
  local start image="$BENCH_WORK/fat32.img" sources="$BENCH_OUT/sources"
  start="$(bench_now)"
  mkdir -p "$sources"
  bench_write_small_files "$sources" "$FOLDERS" "$FILES_PER_FOLDER"
  fat_format_bench "$image"
  mcopy -s -m -i "$image" "$sources"/* ::/ || bench_fail "mcopy into $image failed"
  (cd "$sources" && find . -type f -name '*.dat' | sort | awk 'NR % 2 == 1' | sed 's|^\./|::/|' |
    tr '\n' '\0' | xargs -0 mdel -i "$image") || bench_fail "mdel in $image failed"
  rm -rf "$sources"
  bench_image_done "$image" "$IMAGE" "$STAMP" "$(bench_elapsed "$start")"
}

fat_format_bench() {
  rm -f "$1"
  mkfs.fat -C --invariant -F 32 -s 8 -n BENCHFAT32 "$1" $((1024 * 1024)) >"$BENCH_WORK/mkfs.log" 2>&1 ||
    bench_fail "mkfs.fat failed: $(cat "$BENCH_WORK/mkfs.log")"
}

# The timed commands. Each restore starts from an empty folder (bench_fresh_folder, untimed).
kestory_scan() { "$BENCH_CLI" scan --image "$IMAGE"; }
fls_rd() { fls -r -d "$IMAGE"; }

kestory_recover_setup() { bench_fresh_folder "$BENCH_OUT/kestory-recovered"; }
kestory_recover() { "$BENCH_CLI" recover --image "$IMAGE" --to "$BENCH_OUT/kestory-recovered"; }
tsk_recover_all_setup() { bench_fresh_folder "$BENCH_OUT/tsk-recovered"; }
tsk_recover_all() { tsk_recover "$IMAGE" "$BENCH_OUT/tsk-recovered"; }

build_image

echo "== scan of $IMAGE" >&2
bench_alternate kestory_scan fls_rd
found_kestory="$(wc -l <"$BENCH_WORK/kestory_scan.out")"
found_fls="$(bench_count_fls_deleted "$BENCH_WORK/fls_rd.out")"
bench_row_ratio "scan, 100k files" "$(bench_median_of kestory_scan)" "fls -rd" \
  "$(bench_median_of fls_rd)" 0.5

echo "== restore of every deleted file of $IMAGE" >&2
bench_alternate kestory_recover tsk_recover_all
restored_kestory="$(bench_count_files "$BENCH_OUT/kestory-recovered")"
restored_tsk="$(bench_count_files "$BENCH_OUT/tsk-recovered")"
restored_same="$(bench_compare_trees "$BENCH_OUT/tsk-recovered" "$BENCH_OUT/kestory-recovered")"
bench_row_ratio "recover, 50k deleted files" "$(bench_median_of kestory_recover)" "tsk_recover" \
  "$(bench_median_of tsk_recover_all)" 0.25

bench_print_table "FAT32: $(stat -c %s "$IMAGE") byte image"
echo
echo "deleted entries listed: kestory-cli $found_kestory, fls -rd $found_fls"
echo "files restored: kestory-cli $restored_kestory, tsk_recover $restored_tsk; their folders: $restored_same"
if [ "$found_kestory" -eq 0 ]; then
  echo "kestory-cli found nothing on this FAT32 image: the figures above are not meaningful"
fi
