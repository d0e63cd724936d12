# Shared by the whole-program benchmarks (bench/*_bench.sh): the Release build of kestory-cli, the
# folder of cached benchmark images, NTFS mounts through ntfs-3g, alternating timed runs and the
# table of figures. Sourced, never run.
# shellcheck shell=bash source-path=SCRIPTDIR

BENCH_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BENCH_ROOT="$(cd "$BENCH_SCRIPTS/.." && pwd)"
BENCH_BUILD="${KESTORY_RELEASE_BUILD:-$BENCH_ROOT/build-release}"
BENCH_ROUNDS="${KESTORY_BENCH_ROUNDS:-3}"

# The fixture helpers give us ntfs_format / ntfs_mount / ntfs_unmount and fat_reset_next_free, and
# fix the locale and the time zone (TZ=UTC) so that image builds do not depend on the machine.
# shellcheck source=SCRIPTDIR/../tests/fixtures/fixture_lib.sh
source "$BENCH_ROOT/tests/fixtures/fixture_lib.sh"
# shellcheck source=SCRIPTDIR/../tests/fixtures/fixture_ntfs.sh
source "$BENCH_ROOT/tests/fixtures/fixture_ntfs.sh"
# shellcheck source=SCRIPTDIR/../tests/fixtures/fixture_fat.sh
source "$BENCH_ROOT/tests/fixtures/fixture_fat.sh"

bench_fail() {
  echo "bench error: $*" >&2
  exit 1
}

# bench_require_tools TOOL... : a missing tool stops the run with the package to install.
bench_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      bench_fail "'$tool' is missing (Debian packages: ntfs-3g dosfstools mtools sleuthkit python3)"
  done
}

# bench_find_cli : sets BENCH_CLI to the Release kestory-cli, building it (only that target, two
# jobs) when it is missing. A build folder made by scripts/run is reused as it is.
bench_find_cli() {
  BENCH_CLI="$BENCH_BUILD/src/kestory-cli"
  if [ ! -x "$BENCH_CLI" ]; then
    echo "building kestory-cli (Release) in $BENCH_BUILD" >&2
    if [ ! -f "$BENCH_BUILD/CMakeCache.txt" ]; then
      cmake -S "$BENCH_ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKESTORY_TESTS=OFF -DKESTORY_BENCH=OFF >/dev/null
    fi
    cmake --build "$BENCH_BUILD" --target kestory-cli -j2 >&2
  fi
  [ -x "$BENCH_CLI" ] || bench_fail "no kestory-cli in $BENCH_BUILD/src"
  local build_type
  build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BENCH_BUILD/CMakeCache.txt")"
  [ "$build_type" = Release ] ||
    echo "warning: $BENCH_BUILD is a '$build_type' build, not Release; figures will be off" >&2
}

# bench_begin IMAGE_FOLDER : sets BENCH_IMAGES (the cached images, default build-release/bench-images),
# BENCH_WORK, a scratch folder removed at exit together with any mount left behind, and BENCH_OUT,
# where both sides of a restore comparison write their files (see bench_output_folder).
bench_begin() {
  BENCH_IMAGES="${1:-$BENCH_BUILD/bench-images}"
  mkdir -p "$BENCH_IMAGES"
  BENCH_IMAGES="$(cd "$BENCH_IMAGES" && pwd)"
  BENCH_OUT=""
  BENCH_WORK="$(mktemp -d "$BENCH_IMAGES/.work.XXXXXX")"
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
  bench_output_folder
  # The NTFS helpers keep their mount point and logs in FIXTURE_WORK.
  # shellcheck disable=SC2034 # read by fixture_ntfs.sh
  FIXTURE_WORK="$BENCH_WORK"
  BENCH_ROWS=()
}

# Restored files go to KESTORY_BENCH_OUTPUT when set, else to a fresh folder in /dev/shm when it
# is a tmpfs with 4 GiB free: the restores then measure the programs rather than the disk (and the
# other load on it), and emptying the folder between two runs takes a moment instead of a minute
# per 100,000 files. Without such a tmpfs, a folder beside the images.
bench_output_folder() {
  if [ -n "${KESTORY_BENCH_OUTPUT:-}" ]; then
    mkdir -p "$KESTORY_BENCH_OUTPUT"
    BENCH_OUT="$(mktemp -d "$KESTORY_BENCH_OUTPUT/kestory-bench.XXXXXX")"
  elif [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] &&
    [ "$(df -k --output=avail /dev/shm | tail -1)" -gt $((4 * 1024 * 1024)) ]; then
    BENCH_OUT="$(mktemp -d /dev/shm/kestory-bench.XXXXXX)"
  else
    BENCH_OUT="$BENCH_WORK/out"
    mkdir -p "$BENCH_OUT"
  fi
  BENCH_OUT_KIND="$(stat -f -c %T "$BENCH_OUT")"
}

bench_cleanup() {
  ntfs_emergency_unmount || true
  if [ -n "${BENCH_OUT:-}" ]; then rm -rf --one-file-system "$BENCH_OUT"; fi
  # --one-file-system: never reach into a mount that failed to come down.
  if [ -n "${BENCH_WORK:-}" ]; then rm -rf --one-file-system "$BENCH_WORK"; fi
}

# bench_image_ready IMAGE STAMP : true when IMAGE exists and was built by the builder whose version
# string is STAMP. A builder writes IMAGE.stamp only after the image is complete.
bench_image_ready() {
  [ -f "$1" ] && [ -f "$1.stamp" ] && [ "$(cat "$1.stamp")" = "$2" ]
}

# bench_image_done IMAGE_IN_WORK IMAGE STAMP SECONDS : moves a finished image into place.
bench_image_done() {
  mv -f "$1" "$2"
  echo "$3" >"$2.stamp"
  printf 'built %s in %.0f s: %s bytes, %s MiB on disk\n' "${2##*/}" "$4" "$(stat -c %s "$2")" \
    "$(($(du -k "$2" | cut -f1) / 1024))"
}

# bench_now : seconds since 1970 with microseconds, without starting a process.
bench_now() {
  echo "${EPOCHREALTIME/,/.}"
}

# bench_elapsed START : seconds since START (from bench_now), as a decimal.
bench_elapsed() {
  awk -v a="$1" -v b="$(bench_now)" 'BEGIN { printf "%.3f", b - a }'
}

# bench_time_run FUNCTION : runs FUNCTION_setup untimed when it exists, then times FUNCTION (its
# output goes to BENCH_WORK/FUNCTION.out) and appends the seconds to BENCH_TIMES_FUNCTION. A run
# that fails stops the benchmark: a figure for a failed run would be meaningless.
bench_time_run() {
  local fn="$1" start seconds
  if declare -F "${fn}_setup" >/dev/null; then "${fn}_setup"; fi
  start="$(bench_now)"
  "$fn" >"$BENCH_WORK/$fn.out" 2>"$BENCH_WORK/$fn.err" ||
    bench_fail "$fn failed: $(tail -5 "$BENCH_WORK/$fn.err")"
  seconds="$(bench_elapsed "$start")"
  printf -v "BENCH_TIMES_$fn" '%s %s' "$(bench_times_of "$fn")" "$seconds"
  printf '  %-26s %8.3f s\n' "$fn" "$seconds" >&2
}

bench_times_of() {
  local name="BENCH_TIMES_$1"
  echo "${!name:-}"
}

# bench_median NUMBERS... : the median (the mean of the middle two for an even count).
bench_median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_alternate FUNCTION... : one untimed warm-up run of each (so every side reads the image from
# the page cache, none from the disk), then BENCH_ROUNDS rounds that run each function once in turn.
# Sets BENCH_MEDIAN_FUNCTION for each.
bench_alternate() {
  local fn round times
  for fn in "$@"; do
    if declare -F "${fn}_setup" >/dev/null; then "${fn}_setup"; fi
    "$fn" >/dev/null 2>"$BENCH_WORK/$fn.err" ||
      bench_fail "$fn failed (warm-up run): $(tail -5 "$BENCH_WORK/$fn.err")"
    printf -v "BENCH_TIMES_$fn" '%s' ""
  done
  for round in $(seq "$BENCH_ROUNDS"); do
    echo " round $round/$BENCH_ROUNDS" >&2
    for fn in "$@"; do bench_time_run "$fn"; done
  done
  for fn in "$@"; do
    read -r -a times <<<"$(bench_times_of "$fn")"
    printf -v "BENCH_MEDIAN_$fn" '%s' "$(bench_median "${times[@]}")"
  done
}

bench_median_of() {
  local name="BENCH_MEDIAN_$1"
  echo "${!name}"
}

# bench_row_ratio WHAT OURS_SECONDS OTHER_NAME OTHER_SECONDS MAX_RATIO : a row "ours / theirs must
# be at most MAX_RATIO"; MAX_RATIO "-" is a comparison without a target.
bench_row_ratio() {
  local verdict="" target="" ratio
  ratio="$(awk -v a="$2" -v b="$4" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 999) }')"
  if [ "$5" != "-" ]; then
    target="<= $5"
    verdict="$(awk -v r="$ratio" -v m="$5" 'BEGIN { print (r <= m ? "PASS" : "MISS") }')"
  fi
  BENCH_ROWS+=("$(printf '%-34s %9.3f s  %-22s %9.3f s  %7s  %-9s %s' "$1" "$2" "$3" "$4" \
    "$ratio" "$target" "$verdict")")
}

# bench_row_throughput WHAT BYTES OURS_SECONDS OTHER_NAME OTHER_SECONDS MIN_SHARE : a row "our
# throughput must be at least MIN_SHARE of the other's"; the ratio column is ours / theirs in MB/s.
bench_row_throughput() {
  local ours theirs share verdict
  ours="$(awk -v n="$2" -v s="$3" 'BEGIN { printf "%.0f", n / s / 1e6 }')"
  theirs="$(awk -v n="$2" -v s="$5" 'BEGIN { printf "%.0f", n / s / 1e6 }')"
  share="$(awk -v a="$5" -v b="$3" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
  verdict="$(awk -v r="$share" -v m="$6" 'BEGIN { print (r >= m ? "PASS" : "MISS") }')"
  BENCH_ROWS+=("$(printf '%-34s %9.3f s  %-22s %9.3f s  %7s  %-9s %s' "$1 ($ours MB/s)" "$3" \
    "$4 ($theirs MB/s)" "$5" "$share" ">= $6" "$verdict")")
}

# bench_print_table TITLE : the figures, one row per comparison.
bench_print_table() {
  echo
  echo "$1 (median of $BENCH_ROUNDS alternating runs, page cache warm for both sides;"
  echo "restores written to $BENCH_OUT_KIND at $BENCH_OUT)"
  printf '%-34s %11s  %-22s %11s  %7s  %-9s %s\n' "kestory-cli" "" "reference" "" "ratio" "target" ""
  printf '%s\n' "${BENCH_ROWS[@]}"
}

# bench_write_small_files ROOT FOLDERS FILES_PER_FOLDER [delete] : writes FOLDERS folders
# "Folder NNN" of FILES_PER_FOLDER files "NNNNNN document.dat" each, 200 to 6000 random bytes from a
# fixed seed, dated 2020-01-02; with "delete", then deletes every file with an even number. One
# process for all of it: a process per file would spend more time starting than writing. (The names
# differ in their first six characters so that mtools finds a free 8.3 alias at once.)
bench_write_small_files() {
  python3 - "$@" <<'EOF_PYTHON'
import os, random, sys
root, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
delete = len(sys.argv) > 4 and sys.argv[4] == "delete"
rng = random.Random(20260101)
paths = []
for folder in range(folders):
    folder_path = os.path.join(root, "Folder %03d" % folder)
    os.mkdir(folder_path)
    for number in range(files):
        path = os.path.join(folder_path, "%06d document.dat" % (folder * files + number))
        with open(path, "wb") as f:
            f.write(rng.randbytes(rng.randint(200, 6000)))
        os.utime(path, (1577934246, 1577934246))
        paths.append(path)
    os.utime(folder_path, (1577934246, 1577934246))
if delete:
    for path in paths[::2]:
        os.unlink(path)
EOF_PYTHON
}

# bench_fresh_folder FOLDER : an empty FOLDER, with no dirty pages of an earlier run left to write.
bench_fresh_folder() {
  rm -rf "$1"
  sync
  mkdir -p "$1"
}

# bench_count_fls_deleted FILE : the deleted files in a listing of fls -r (lines "+ r/r * 68:", or
# "-/r * 64-128-2:" where NTFS kept no name type).
bench_count_fls_deleted() {
  grep -cE '^[+ ]*[-a-z]/r \* ' "$1" || true
}

# bench_compare_trees FOLDER_A FOLDER_B : "identical" when both hold the same files with the same
# bytes, else how many differences diff -rq sees.
bench_compare_trees() {
  local differences
  differences="$({ diff -rq "$1" "$2" 2>&1 || true; } | wc -l)"
  if [ "$differences" -eq 0 ]; then
    echo "identical"
  else
    echo "$differences differences (diff -rq $1 $2)"
  fi
}

# bench_count_files FOLDER : regular files below FOLDER.
bench_count_files() {
  find "$1" -type f | wc -l
}
