#!/usr/bin/env bash
# NTFS at scale, kestory-cli against The Sleuth Kit and ntfsundelete on the same images:
#   - scan of a volume with 200,000 small files in 200 folders, every other one deleted:
#     kestory-cli scan against fls -rd and ntfsundelete --scan (target: at most 0.5 x ntfsundelete);
#   - restore of all 100,000 deleted files: kestory-cli recover against tsk_recover (at most 0.25 x);
#   - restore of one deleted contiguous 1 GiB file: kestory-cli recover against dd reading the same
#     clusters out of the image (at least 70% of its throughput).
# Each is timed in alternating rounds (KESTORY_BENCH_ROUNDS, default 3) after one warm-up run of
# every side, and the median is kept. Needs root and /dev/fuse the first time, to build the images
# with mkntfs + ntfs-3g; they are cached and reused afterwards.
#
#   bench/ntfs_bench.sh [IMAGE_FOLDER]      (default: build-release/bench-images)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

bench_require_tools fls fsstat istat tsk_recover ntfsundelete dd python3
bench_find_cli
bench_begin "${1:-}"

FOLDERS=200
FILES_PER_FOLDER=1000
SMALL_IMAGE="$BENCH_IMAGES/ntfs-small-files.img"
SMALL_STAMP="ntfs small files: $FOLDERS x $FILES_PER_FOLDER files of 200-6000 bytes, every other deleted, 2"
LARGE_IMAGE="$BENCH_IMAGES/ntfs-large-file.img"
LARGE_STAMP="ntfs large file: one deleted 1 GiB file on 3 GiB, 2"
LARGE_BYTES=$((1024 * 1024 * 1024))

build_small_image() {
  bench_image_ready "$SMALL_IMAGE" "$SMALL_STAMP" && return 0
  ntfs_require_fuse
  echo "building $SMALL_IMAGE (200,000 files through ntfs-3g: about two minutes)" >&2
  local start image="$BENCH_WORK/small.img"
  start="$(bench_now)"
  ntfs_format "$image" $((2 * 1024 * 1024 * 1024)) BENCHSMALL 0
  ntfs_mount "$image" -
  bench_write_small_files "$NTFS_MOUNT" "$FOLDERS" "$FILES_PER_FOLDER" delete
  ntfs_unmount
  bench_image_done "$image" "$SMALL_IMAGE" "$SMALL_STAMP" "$(bench_elapsed "$start")"
}

# One 1 GiB file of random bytes on an otherwise empty 3 GiB volume, then deleted. mkntfs puts the
# MFT mirror in the middle of the volume and ntfs-3g starts data after the MFT zone (the first
# eighth): on a 3 GiB volume the file fits in one run between the two.
build_large_image() {
  bench_image_ready "$LARGE_IMAGE" "$LARGE_STAMP" && return 0
  ntfs_require_fuse
  echo "building $LARGE_IMAGE" >&2
  local start image="$BENCH_WORK/large.img"
  start="$(bench_now)"
  ntfs_format "$image" $((3 * LARGE_BYTES)) BENCHLARGE 0
  ntfs_mount "$image" -
  python3 - "$NTFS_MOUNT/large.bin" "$LARGE_BYTES" <<'EOF'
import random, sys
rng = random.Random(7)
chunk = 1 << 20
with open(sys.argv[1], "wb") as f:
    for _ in range(int(sys.argv[2]) // chunk):
        f.write(rng.randbytes(chunk))
EOF
  rm "$NTFS_MOUNT/large.bin"
  ntfs_unmount
  bench_image_done "$image" "$LARGE_IMAGE" "$LARGE_STAMP" "$(bench_elapsed "$start")"
}

# Sets LARGE_OFFSET to the byte offset of the deleted large file's data in its image, from
# The Sleuth Kit's own reading of the MFT (fls for the record, istat for its clusters), and checks
# that the clusters are one contiguous run.
locate_large_file() {
  local inode cluster_bytes
  inode="$(fls -d "$LARGE_IMAGE" | awk -F'[:\t ]+' '/large\.bin/ { print $3; exit }')"
  [ -n "$inode" ] || bench_fail "fls does not list the deleted large.bin in $LARGE_IMAGE"
  cluster_bytes="$(fsstat "$LARGE_IMAGE" | awk -F': ' '/^Cluster Size/ { print $2 }')"
  read -r LARGE_FIRST_CLUSTER LARGE_CLUSTERS < <(istat "$LARGE_IMAGE" "$inode" |
    awk '/^Type: \$DATA/ { data = 1; next } /^Type: / { data = 0 }
         data { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/) {
                  if (n == 0) first = $i; else if ($i != last + 1) gap = 1
                  last = $i; n++ } }
         END { if (gap) n = -n; print first, n }')
  [ "$LARGE_CLUSTERS" -eq $((LARGE_BYTES / cluster_bytes)) ] ||
    bench_fail "large.bin is not one contiguous run of $((LARGE_BYTES / cluster_bytes)) clusters ($LARGE_CLUSTERS)"
  LARGE_OFFSET=$((LARGE_FIRST_CLUSTER * cluster_bytes))
}

# The timed commands. Each restore starts from an empty folder (bench_fresh_folder, untimed).
kestory_scan() { "$BENCH_CLI" scan --image "$SMALL_IMAGE"; }
fls_rd() { fls -r -d "$SMALL_IMAGE"; }
ntfsundelete_scan() { ntfsundelete --scan "$SMALL_IMAGE"; }

kestory_recover_setup() { bench_fresh_folder "$BENCH_OUT/kestory-recovered"; }
kestory_recover() { "$BENCH_CLI" recover --image "$SMALL_IMAGE" --to "$BENCH_OUT/kestory-recovered"; }
tsk_recover_all_setup() { bench_fresh_folder "$BENCH_OUT/tsk-recovered"; }
tsk_recover_all() { tsk_recover "$SMALL_IMAGE" "$BENCH_OUT/tsk-recovered"; }

kestory_restore_large_setup() { bench_fresh_folder "$BENCH_OUT/kestory-large"; }
kestory_restore_large() { "$BENCH_CLI" recover --image "$LARGE_IMAGE" --to "$BENCH_OUT/kestory-large"; }
dd_large_setup() { bench_fresh_folder "$BENCH_OUT/dd-large"; }
dd_large() {
  dd if="$LARGE_IMAGE" of="$BENCH_OUT/dd-large/large.bin" bs=1M iflag=skip_bytes,count_bytes \
    skip="$LARGE_OFFSET" count="$LARGE_BYTES" status=none
}

build_small_image
build_large_image
locate_large_file

echo "== scan of $SMALL_IMAGE" >&2
bench_alternate kestory_scan fls_rd ntfsundelete_scan
found_kestory="$(wc -l <"$BENCH_WORK/kestory_scan.out")"
found_fls="$(bench_count_fls_deleted "$BENCH_WORK/fls_rd.out")"
found_ntfsundelete="$(grep -cE '^[0-9]+ ' "$BENCH_WORK/ntfsundelete_scan.out" || true)"
bench_row_ratio "scan, 200k files" "$(bench_median_of kestory_scan)" "fls -rd" \
  "$(bench_median_of fls_rd)" -
bench_row_ratio "scan, 200k files" "$(bench_median_of kestory_scan)" "ntfsundelete --scan" \
  "$(bench_median_of ntfsundelete_scan)" 0.5

echo "== restore of every deleted file of $SMALL_IMAGE" >&2
bench_alternate kestory_recover tsk_recover_all
restored_kestory="$(bench_count_files "$BENCH_OUT/kestory-recovered")"
restored_tsk="$(bench_count_files "$BENCH_OUT/tsk-recovered")"
restored_same="$(bench_compare_trees "$BENCH_OUT/tsk-recovered" "$BENCH_OUT/kestory-recovered")"
bench_row_ratio "recover, 100k deleted files" "$(bench_median_of kestory_recover)" "tsk_recover" \
  "$(bench_median_of tsk_recover_all)" 0.25
rm -rf "$BENCH_OUT/kestory-recovered" "$BENCH_OUT/tsk-recovered"

echo "== restore of one deleted 1 GiB file from $LARGE_IMAGE (at byte $LARGE_OFFSET)" >&2
bench_alternate kestory_restore_large dd_large
restored_large="$(find "$BENCH_OUT/kestory-large" -type f -name large.bin | head -1)"
if [ -n "$restored_large" ] && cmp -s "$restored_large" "$BENCH_OUT/dd-large/large.bin"; then
  large_check="byte-identical to the clusters dd read"
else
  large_check="DIFFERS from the clusters dd read (or is missing)"
fi
bench_row_throughput "restore 1 GiB" "$LARGE_BYTES" "$(bench_median_of kestory_restore_large)" \
  "dd" "$(bench_median_of dd_large)" 0.7

bench_print_table "NTFS: $(stat -c %s "$SMALL_IMAGE") and $(stat -c %s "$LARGE_IMAGE") byte images"
echo
echo "deleted entries listed: kestory-cli $found_kestory, fls -rd $found_fls, ntfsundelete $found_ntfsundelete"
echo "files restored: kestory-cli $restored_kestory, tsk_recover $restored_tsk; their folders: $restored_same"
echo "restored 1 GiB file: $large_check"
