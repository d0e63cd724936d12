#!/usr/bin/env bash
# The DeepScan/RawScan sweep at scale, on an NTFS volume that held many small files and was then
# quick-formatted (mkntfs -Q -F), so that only the sweep can find them:
#   - kestory-cli scan --mode deep and --mode raw, at the default tuning (a new user's) and with
#     --tune 0 (every sector is swept), against cat IMAGE > /dev/null with a warm page cache
#     (target: at least half of cat's throughput); both tunings list the same entries;
#   - the same sweeps against photorec searching the whole image (target: at most half its time);
#   - the peak resident memory of a deep sweep over a sparse 2 TiB image (tune 8, so that the run
#     takes seconds; the memory the sweep holds does not depend on the tuning).
# Each comparison is timed in alternating rounds (KESTORY_BENCH_ROUNDS, default 3) after one
# warm-up run of every side, and the median is kept. Needs root and /dev/fuse the first time, to
# build the image with mkntfs + ntfs-3g; it is cached and reused afterwards. photorec comes from
# the testdisk package, installed here when missing.
#
#   bench/sweep_bench.sh [IMAGE_FOLDER]      (default: build-release/bench-images)
#   KESTORY_SWEEP_BENCH_MIB=256 KESTORY_SWEEP_BENCH_FILES=10000 bench/sweep_bench.sh   (smaller)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

if ! command -v photorec >/dev/null 2>&1; then
  echo "installing testdisk (photorec)" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq testdisk >/dev/null ||
    bench_fail "photorec is missing and testdisk could not be installed"
fi
bench_require_tools photorec python3 mkntfs cat truncate
[ -x /usr/bin/time ] || bench_fail "/usr/bin/time is missing (Debian package: time)"
bench_find_cli
bench_begin "${1:-}"

IMAGE_MIB="${KESTORY_SWEEP_BENCH_MIB:-2048}"
FILES="${KESTORY_SWEEP_BENCH_FILES:-100000}"
FILES_PER_FOLDER=1000
FOLDERS=$(((FILES + FILES_PER_FOLDER - 1) / FILES_PER_FOLDER))
IMAGE="$BENCH_IMAGES/sweep-ntfs-${IMAGE_MIB}m-${FILES}.img"
STAMP="sweep ntfs: $FOLDERS x $FILES_PER_FOLDER files of 200-6000 bytes on $IMAGE_MIB MiB, quick-formatted, 1"
IMAGE_BYTES=$((IMAGE_MIB * 1024 * 1024))

build_image() {
  bench_image_ready "$IMAGE" "$STAMP" && return 0
  ntfs_require_fuse
  echo "building $IMAGE ($((FOLDERS * FILES_PER_FOLDER)) files through ntfs-3g)" >&2
  local start image="$BENCH_WORK/sweep.img"
  start="$(bench_now)"
  ntfs_format "$image" "$IMAGE_BYTES" BENCHSWEEP 0
  ntfs_mount "$image" -
  bench_write_small_files "$NTFS_MOUNT" "$FOLDERS" "$FILES_PER_FOLDER"
  ntfs_unmount
  # The quick format writes a new, empty file system over the old one: the old records and the
  # files' data stay where they were.
  mkntfs -Q -F -q -L BENCHSWEEP "$image" >"$BENCH_WORK/mkntfs-quick.log" 2>&1 ||
    bench_fail "mkntfs -Q -F failed: $(cat "$BENCH_WORK/mkntfs-quick.log")"
  bench_image_done "$image" "$IMAGE" "$STAMP" "$(bench_elapsed "$start")"
}

# The timed commands.
kestory_deep() { "$BENCH_CLI" scan --image "$IMAGE" --mode deep --tune 0; }
kestory_raw() { "$BENCH_CLI" scan --image "$IMAGE" --mode raw --tune 0; }
kestory_deep_default() { "$BENCH_CLI" scan --image "$IMAGE" --mode deep; }
kestory_raw_default() { "$BENCH_CLI" scan --image "$IMAGE" --mode raw; }
cat_image() { cat "$IMAGE" >/dev/null; }
photorec_search_setup() { bench_fresh_folder "$BENCH_OUT/photorec"; }
# photorec writes its log into the folder it runs in.
photorec_search() { (cd "$BENCH_OUT/photorec" && photorec /log /d recup /cmd "$IMAGE" search); }

# Sets PEAK_KIB and SPARSE_TIME: the peak resident set (KiB) and the wall time of a deep sweep over
# a sparse 2 TiB image without any file system.
sparse_sweep_peak() {
  local sparse="$BENCH_WORK/sparse-2t.img"
  truncate -s 2T "$sparse" || bench_fail "cannot make a sparse 2 TiB file in $BENCH_WORK"
  /usr/bin/time -v "$BENCH_CLI" scan --image "$sparse" --mode deep --tune 8 \
    >"$BENCH_WORK/sparse.out" 2>"$BENCH_WORK/sparse.err" ||
    bench_fail "the sweep of the sparse image failed: $(tail -5 "$BENCH_WORK/sparse.err")"
  SPARSE_TIME="$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$BENCH_WORK/sparse.err")"
  PEAK_KIB="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$BENCH_WORK/sparse.err")"
  rm -f "$sparse"
}

build_image
image_bytes="$(stat -c %s "$IMAGE")"

echo "== sweeps of $IMAGE against cat and photorec" >&2
bench_alternate kestory_deep kestory_raw kestory_deep_default kestory_raw_default cat_image \
  photorec_search
found_deep="$(wc -l <"$BENCH_WORK/kestory_deep.out")"
found_raw="$(wc -l <"$BENCH_WORK/kestory_raw.out")"
found_deep_default="$(wc -l <"$BENCH_WORK/kestory_deep_default.out")"
found_raw_default="$(wc -l <"$BENCH_WORK/kestory_raw_default.out")"
carved_photorec="$(bench_count_files "$BENCH_OUT/photorec")"
bench_row_throughput "deep sweep" "$image_bytes" "$(bench_median_of kestory_deep)" "cat" \
  "$(bench_median_of cat_image)" 0.5
bench_row_throughput "raw sweep" "$image_bytes" "$(bench_median_of kestory_raw)" "cat" \
  "$(bench_median_of cat_image)" 0.5
bench_row_throughput "deep sweep, default tuning" "$image_bytes" \
  "$(bench_median_of kestory_deep_default)" "cat" "$(bench_median_of cat_image)" 0.5
bench_row_throughput "raw sweep, default tuning" "$image_bytes" \
  "$(bench_median_of kestory_raw_default)" "cat" "$(bench_median_of cat_image)" 0.5
bench_row_ratio "deep sweep" "$(bench_median_of kestory_deep)" "photorec search" \
  "$(bench_median_of photorec_search)" 0.5
bench_row_ratio "raw sweep" "$(bench_median_of kestory_raw)" "photorec search" \
  "$(bench_median_of photorec_search)" 0.5

echo "== deep sweep of a sparse 2 TiB image (peak memory)" >&2
sparse_sweep_peak

bench_print_table "Sweep: $image_bytes byte NTFS image, $((FOLDERS * FILES_PER_FOLDER)) files, quick-formatted"
echo
echo "entries listed: deep $found_deep, raw $found_raw (--tune 0); deep $found_deep_default," \
  "raw $found_raw_default (default tuning); files carved by photorec: $carved_photorec"
[ "$found_deep_default" = "$found_deep" ] && [ "$found_raw_default" = "$found_raw" ] ||
  echo "the default tuning listed other entries than --tune 0" >&2
echo "deep sweep of a sparse 2 TiB image: peak resident set $((PEAK_KIB / 1024)) MiB" \
  "(target: at most 1024 MiB), $SPARSE_TIME wall time"
