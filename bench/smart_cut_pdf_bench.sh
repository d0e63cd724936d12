#!/usr/bin/env bash
# The smart scan over documents that were cut off: images with no file system holding 2,000 PDF
# heads per 512 MiB (the first 8 KiB of a real document, never its end marker, each on a sector,
# random bytes between them). The measure of a head must end where the next file begins, so the
# scan time grows with the image size and not with its square. Timed in alternating rounds
# (KESTORY_BENCH_ROUNDS, default 3, after a warm-up run of each side; medians), page cache warm:
#   - kestory-cli scan --mode smart --types pdf against photorec searching the same image
#     (target: at most photorec's time);
#   - the same scan on an image of a quarter of the size, same density (target: the full image
#     takes at most 6 times as long; a search that ran to the limit every time would take 16).
# The images are built once and cached (default /tmp/smartcutpdf).
#
#   bench/smart_cut_pdf_bench.sh [IMAGE_FOLDER]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

bench_require_tools photorec python3 cat
bench_find_cli
bench_begin "${1:-/tmp/smartcutpdf}"

SAMPLE="$BENCH_ROOT/../shared/testdata/samples/pdf/testPDF.pdf"
[ -f "$SAMPLE" ] || SAMPLE="${KESTORY_TESTDATA_DIR:-/work/shared/testdata}/samples/pdf/testPDF.pdf"
[ -f "$SAMPLE" ] || bench_fail "no sample document (samples/pdf/testPDF.pdf of the test data)"
STAMP="smart cut pdf: $(sha256sum <"$SAMPLE" | cut -c1-16), 1"

# build_image MIB : an image of MIB MiB with MIB * 2000 / 512 heads, evenly spaced.
build_image() {
  local mib="$1" image="$BENCH_IMAGES/cut-pdf-$1m.img" start
  bench_image_ready "$image" "$STAMP" && return 0
  start="$(bench_now)"
  python3 - "$SAMPLE" "$BENCH_WORK/cut.img" $((mib * 1024 * 1024)) $((mib * 2000 / 512)) <<'EOF_PYTHON'
import random, sys
sample, image, total, heads = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
head = open(sample, "rb").read()[:8192]
assert b"%%EOF" not in head
step = total // heads // 512 * 512
rng = random.Random(20261214)
with open(image, "wb") as out:
    for _ in range(heads):
        out.write(head + rng.randbytes(step - len(head)))
    out.truncate(total)
EOF_PYTHON
  bench_image_done "$BENCH_WORK/cut.img" "$image" "$STAMP" "$(bench_elapsed "$start")"
}

FULL="$BENCH_IMAGES/cut-pdf-512m.img"
QUARTER="$BENCH_IMAGES/cut-pdf-128m.img"
build_image 512
build_image 128

kestory_full() { "$BENCH_CLI" scan --image "$FULL" --mode smart --types pdf; }
kestory_quarter() { "$BENCH_CLI" scan --image "$QUARTER" --mode smart --types pdf; }
photorec_full_setup() { bench_fresh_folder "$BENCH_OUT/photorec"; }
# photorec writes its log into the folder it runs in.
photorec_full() { (cd "$BENCH_OUT/photorec" && photorec /log /d recup /cmd "$FULL" search); }

echo "== smart scan of 2,000 cut PDF heads per 512 MiB" >&2
bench_alternate kestory_full kestory_quarter photorec_full
bench_row_ratio "smart scan, pdf, 512 MiB" "$(bench_median_of kestory_full)" "photorec search" \
  "$(bench_median_of photorec_full)" 1
bench_row_ratio "smart scan, pdf, 512 MiB" "$(bench_median_of kestory_full)" "same, 128 MiB" \
  "$(bench_median_of kestory_quarter)" 6
bench_print_table "SmartScan: cut PDF documents, no file system"
listed="$(cat "$BENCH_WORK/kestory_full.out" "$BENCH_WORK/kestory_full.err" |
  sed -n 's/.*recoverable content: \([0-9]*\).*/\1/p' | tail -1)"
echo "heads listed: ${listed:-?} of 2000, none rated Excellent" \
  "(the last head runs to the image's end and is not taken)"
