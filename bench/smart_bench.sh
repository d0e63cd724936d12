#!/usr/bin/env bash
# The smart (content) scan at scale: a 1 GiB image with no file system, densely filled with the
# carving corpus (tests/fixtures/fixture_corpus.sh: real files of every carved type), copy after
# copy in a shuffled order, each file on a 512-byte sector, the JPEG and PNG files made distinct per
# copy (a comment segment, a text chunk). Timed in alternating rounds (KESTORY_BENCH_ROUNDS,
# default 3, after a warm-up run of each side; medians):
#   - kestory-cli scan --mode smart against cat IMAGE > /dev/null, page cache warm
#     (target: at least half of cat's throughput);
#   - kestory-cli scan + recover --mode smart against photorec searching the whole image, its files
#     written to a scratch folder (target: at most half of photorec's time);
# and, per type, the files placed, and those restored byte-identical by kestory-cli and by photorec
# (target: ours at least photorec's). The image is built once and cached (default /tmp/smartbench).
#
#   bench/smart_bench.sh [IMAGE_FOLDER]          KESTORY_SMART_BENCH_MIB=256 for a smaller image
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
# shellcheck source=SCRIPTDIR/../tests/fixtures/fixture_corpus.sh
source "$BENCH_ROOT/tests/fixtures/fixture_corpus.sh"

bench_require_tools photorec python3 cat sha256sum
bench_find_cli
bench_begin "${1:-/tmp/smartbench}"

IMAGE_MIB="${KESTORY_SMART_BENCH_MIB:-1024}"
IMAGE="$BENCH_IMAGES/smart-${IMAGE_MIB}m.img"
PLACED="$IMAGE.placed" # TYPE <tab> SHA256 per file placed
STAMP="smart: corpus $(sha256sum <"$BENCH_ROOT/tests/fixtures/fixture_corpus.sh" | cut -c1-16), $IMAGE_MIB MiB, 2"

build_image() {
  bench_image_ready "$IMAGE" "$STAMP" && return 0
  local start
  start="$(bench_now)"
  corpus_ensure "$BENCH_IMAGES"
  python3 - "$CORPUS" "$BENCH_WORK/smart.img" "$PLACED" $((IMAGE_MIB * 1024 * 1024)) <<'EOF_PYTHON'
import hashlib, os, random, struct, sys, zlib
corpus, image, placed, total = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
names = [line.split("\t")[0] for line in open(os.path.join(corpus, "corpus.list"))]
data = {name: open(os.path.join(corpus, name), "rb").read() for name in names}
raw = {"dng", "arw", "pef"}

def vary(name, body, copy):
    ext = name.rsplit(".", 1)[1]
    if ext == "jpg":  # a comment segment right after the start marker
        text = b"copy %06d" % copy
        return body[:2] + b"\xff\xfe" + struct.pack(">H", len(text) + 2) + text + body[2:]
    if ext == "png":  # a text chunk right after the header chunk
        chunk = b"tEXt" + b"Comment\0copy %06d" % copy
        return body[:33] + struct.pack(">I", len(chunk) - 4) + chunk + struct.pack(">I", zlib.crc32(chunk)) + body[33:]
    return body

rng = random.Random(20261214)
offset, copy = 0, 0
with open(image, "wb") as out, open(placed, "w") as listing:
    while True:
        copy += 1
        order = names[:]
        rng.shuffle(order)
        for name in order:
            body = vary(name, data[name], copy)
            padded = (len(body) + 511) // 512 * 512
            if offset + padded > total:
                out.truncate(total)
                sys.exit(0)
            out.write(body + b"\0" * (padded - len(body)))
            offset += padded
            ext = name.rsplit(".", 1)[1]
            kind = "raw" if ext in raw else ext
            listing.write("%s\t%s\n" % (kind, hashlib.sha256(body).hexdigest()))
EOF_PYTHON
  bench_image_done "$BENCH_WORK/smart.img" "$IMAGE" "$STAMP" "$(bench_elapsed "$start")"
}

# The timed commands.
kestory_scan() { "$BENCH_CLI" scan --image "$IMAGE" --mode smart --types all; }
kestory_scan_recover_setup() { bench_fresh_folder "$BENCH_OUT/kestory"; }
kestory_scan_recover() {
  "$BENCH_CLI" recover --image "$IMAGE" --mode smart --types all --all --to "$BENCH_OUT/kestory"
}
cat_image() { cat "$IMAGE" >/dev/null; }
photorec_search_setup() { bench_fresh_folder "$BENCH_OUT/photorec"; }
# photorec writes its log into the folder it runs in.
photorec_search() { (cd "$BENCH_OUT/photorec" && photorec /log /d recup /cmd "$IMAGE" search); }

# per_type FOLDER : "TYPE COUNT" of the files under FOLDER that are placed files, byte-identical
# (each placed copy counted at most once).
per_type() {
  find "$1" -type f -print0 | xargs -0r sha256sum | awk -v placed="$PLACED" '
    BEGIN { while ((getline line < placed) > 0) { split(line, f, "\t"); left[f[2]]++; type[f[2]] = f[1] } }
    $1 in left && left[$1] > 0 { left[$1]--; count[type[$1]]++ }
    END { for (t in count) print t, count[t] }'
}

build_image
image_bytes="$(stat -c %s "$IMAGE")"
echo "== smart scan of $IMAGE against cat and photorec" >&2
bench_alternate kestory_scan kestory_scan_recover cat_image photorec_search
bench_row_throughput "smart scan" "$image_bytes" "$(bench_median_of kestory_scan)" "cat" \
  "$(bench_median_of cat_image)" 0.5
bench_row_ratio "smart scan + restore" "$(bench_median_of kestory_scan_recover)" "photorec search" \
  "$(bench_median_of photorec_search)" 0.5
bench_print_table "SmartScan: $image_bytes byte image of real files, no file system"

echo
declare -A placed_count=() ours=() theirs=()
while read -r kind count; do placed_count[$kind]=$count; done < <(cut -f1 "$PLACED" | sort | uniq -c | awk '{ print $2, $1 }')
while read -r kind count; do ours[$kind]=$count; done < <(per_type "$BENCH_OUT/kestory")
while read -r kind count; do theirs[$kind]=$count; done < <(per_type "$BENCH_OUT/photorec")
printf '%-6s %8s %17s %18s\n' type placed "kestory identical" "photorec identical"
total_ours=0 total_theirs=0 total_placed=0
for kind in $(printf '%s\n' "${!placed_count[@]}" | sort); do
  printf '%-6s %8d %17d %18d\n' "$kind" "${placed_count[$kind]}" "${ours[$kind]:-0}" "${theirs[$kind]:-0}"
  total_placed=$((total_placed + placed_count[$kind]))
  total_ours=$((total_ours + ${ours[$kind]:-0}))
  total_theirs=$((total_theirs + ${theirs[$kind]:-0}))
done
printf '%-6s %8d %17d %18d   target: ours >= photorec: %s\n' all "$total_placed" "$total_ours" \
  "$total_theirs" "$([ "$total_ours" -ge "$total_theirs" ] && echo PASS || echo MISS)"
echo "files written: kestory $(bench_count_files "$BENCH_OUT/kestory"), photorec $(bench_count_files "$BENCH_OUT/photorec")"
