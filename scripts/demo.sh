#!/usr/bin/env bash
# The demo: a small FAT32 image holding photos and documents, some of them deleted (one deleted
# folder among them) and one overwritten afterwards; kestory-cli scans it and restores what it finds
# into ./recovered-demo, then says what came back.
#   scripts/demo.sh            builds the image when needed, scans it and restores from it
#   scripts/demo.sh --image    builds the image when needed and prints its path
# The image is built with mkfs.fat, mtools and ImageMagick (no root needed) into
# build-release/demo/, byte for byte the same on every run, and rebuilt only when this script (or
# the FAT helpers it uses) changes. scripts/run calls this script when it is given no arguments.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${KESTORY_RELEASE_BUILD:-$KESTORY_ROOT/build-release}"
CLI="$BUILD/src/kestory-cli"
DEMO_DIR="$BUILD/demo"
IMAGE="$DEMO_DIR/demo.img"
RECOVERED="$PWD/recovered-demo"
FIXTURES="$KESTORY_ROOT/tests/fixtures"

demo_fail() {
  echo "demo: $*" >&2
  exit 1
}

# The builder's fingerprint: the image is rebuilt when this changes.
demo_stamp() {
  cat "${BASH_SOURCE[0]}" "$FIXTURES/fixture_lib.sh" "$FIXTURES/fixture_fat.sh" | sha256sum | cut -d' ' -f1
}

# make_photo FILE SEED SIZE COLOURS [DRAW] : a picture from ImageMagick's plasma fractal (a seeded
# random landscape of colour), with an optional shape drawn on it; no dates or other metadata,
# so the same arguments always give the same bytes.
make_photo() {
  local file="$1" seed="$2" size="$3" colours="$4" draw="${5:-}"
  local args=(-seed "$seed" -size "$size" "plasma:$colours" -blur 0x1)
  [ -z "$draw" ] || args+=(-fill '#fff8dc' -draw "$draw")
  "$DEMO_CONVERT" "${args[@]}" -depth 8 -strip -define png:exclude-chunks=date,time -quality 88 "$file"
}

# le16 N / le32 N : N as little-endian bytes, in printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16 & 65535)))"; }

# add_exif FILE DESCRIPTION MAKE MODEL DATE : puts an EXIF block with these four strings (image
# description, camera make and model, date "YYYY:MM:DD HH:MM:SS") right after the JPEG's
# start-of-image marker, as a camera writes them: a little-endian TIFF structure whose first
# directory holds four ASCII entries pointing at the strings behind it. Each string must be at
# least 4 bytes long (shorter ones would be stored inside their entry).
add_exif() {
  local file="$1" tags=(270 271 272 306) texts=("$2" "$3" "$4" "$5")
  local entries="" strings="" offset=$((8 + 2 + 4 * 12 + 4)) i count tiff_bytes
  for i in 0 1 2 3; do
    count=$((${#texts[i]} + 1))
    entries+="$(le16 "${tags[i]}")$(le16 2)$(le32 "$count")$(le32 "$offset")"
    strings+="${texts[i]}\\x00"
    offset=$((offset + count))
  done
  tiff_bytes=$offset
  {
    printf '\xff\xd8\xff\xe1'
    # The segment's length (big-endian) counts itself and "Exif" with its two zero bytes.
    printf '%b' "$(printf '\\x%02x\\x%02x' $(((tiff_bytes + 8) >> 8)) $(((tiff_bytes + 8) & 255)))"
    printf 'Exif\0\0II*\0'
    printf '%b' "$(le32 8)$(le16 4)${entries}$(le32 0)${strings}"
    tail -c +3 "$file"
  } >"$file.exif"
  mv "$file.exif" "$file"
}

write_letter() {
  cat >"$1" <<'EOF'
Dear Mrs Hargreaves,

Thank you for your letter of 2 June about the flat at 14 Elm Row. As agreed on the phone, I would
like to report the following before the inspection on Friday:

  1. The kitchen tap still drips, although the washer was changed in April.
  2. The bedroom window does not close fully; in wind the latch opens by itself.
  3. The smoke alarm in the hall beeps every few minutes and needs a new battery.

I am at home on weekday mornings until ten and every Saturday, so a tradesman can come then.
The rent for July was paid by standing order on the first of the month as usual.

With kind regards,

Daniel Okafor
EOF
}

write_budget() {
  local month food=412 rent=950 energy=118 transport=86
  {
    echo "Month,Rent,Food,Energy,Transport,Leisure,Total"
    for month in January February March April May June July August September October November December; do
      food=$((food + (${#month} * 7) % 23 - 9))
      energy=$((energy + (${#month} % 5) * 4 - 8))
      echo "$month,$rent,$food,$energy,$transport,$((60 + ${#month} * 11)),$((rent + food + energy + transport + 60 + ${#month} * 11))"
    done
  } >"$1"
}

write_recipes() {
  cat >"$1" <<'EOF'
<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Family recipes</title></head>
<body>
<h1>Family recipes</h1>
<h2>Grandmother's apple cake</h2>
<ul>
  <li>4 apples, peeled and sliced</li><li>200 g flour</li><li>150 g butter</li>
  <li>120 g sugar</li><li>3 eggs</li><li>1 teaspoon cinnamon</li>
</ul>
<p>Cream the butter and the sugar, beat in the eggs one by one, fold in the flour. Spread in a
tin, cover with the apples, dust with cinnamon and bake for 45 minutes at 180 &deg;C.</p>
<h2>Lentil soup</h2>
<p>Soften an onion and two carrots in olive oil, add 250 g red lentils, a litre of stock and a
teaspoon of cumin. Simmer for twenty minutes and finish with lemon juice.</p>
</body>
</html>
EOF
}

# write_flat_odt FILE TITLE PARAGRAPHS... : an OpenDocument text in the single-file XML form
# (.fodt), which office suites open like an .odt.
write_flat_odt() {
  local file="$1" title="$2" paragraph
  shift 2
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
    echo '  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
    echo '  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">'
    echo ' <office:body><office:text>'
    echo "  <text:h text:outline-level=\"1\">$title</text:h>"
    for paragraph in "$@"; do echo "  <text:p>$paragraph</text:p>"; done
    echo ' </office:text></office:body>'
    echo '</office:document>'
  } >"$file"
}

write_draft() {
  local file="$1" chapter="$2" line
  {
    echo "Chapter $chapter (draft)"
    echo
    for line in $(seq 1 40); do
      echo "Paragraph $line of chapter $chapter: the harbour was quiet that morning, and the ferry"
      echo "left ten minutes late because of the fog that still lay over the water."
    done
  } >"$1"
}

# demo_put SOURCE PATH DATE : copies SOURCE to PATH on the image with DATE as its modification time.
demo_put() {
  touch -d "$3" "$1"
  mcopy -m -i "$DEMO_WORK_IMAGE" "$1" "::$2" || demo_fail "mcopy $2 failed"
}

build_image() {
  local work src
  work="$(mktemp -d "$DEMO_DIR/.work.XXXXXX")"
  # shellcheck disable=SC2064 # the folder is known now
  trap "rm -rf '$work'" EXIT
  src="$work/src"
  mkdir -p "$src"
  DEMO_WORK_IMAGE="$work/demo.img"

  # Fixed clock, time zone, locale and no user mtools configuration; fat_reset_next_free.
  # shellcheck source=SCRIPTDIR/../tests/fixtures/fixture_lib.sh
  source "$FIXTURES/fixture_lib.sh"
  # shellcheck source=SCRIPTDIR/../tests/fixtures/fixture_fat.sh
  source "$FIXTURES/fixture_fat.sh"

  make_photo "$src/beach.jpg" 101 1024x768 sandybrown-deepskyblue 'circle 820,140 880,140'
  make_photo "$src/sunset.jpg" 102 1024x683 orangered-midnightblue 'circle 512,560 512,470'
  add_exif "$src/sunset.jpg" "Sunset over the bay" "Kestory" "Demo Camera" "2025:07:19 21:14:08"
  make_photo "$src/hike.jpg" 103 800x600 forestgreen-slategray 'polygon 0,600 300,180 520,600'
  make_photo "$src/cake.jpg" 104 640x640 pink-chocolate 'rectangle 170,300 470,520'
  make_photo "$src/garden.png" 105 480x320 yellowgreen-darkgreen 'circle 240,160 240,110'
  make_photo "$src/receipt.png" 106 300x500 white-gainsboro 'rectangle 30,40 270,60'
  write_letter "$src/letter.txt"
  write_budget "$src/budget.csv"
  write_recipes "$src/recipes.html"
  write_flat_odt "$src/report.fodt" "Quarterly report, second quarter" \
    "Sales rose by eight per cent against the first quarter, mostly in the northern shops." \
    "Costs stayed within the budget; the new delivery van was bought in May as planned." \
    "For the third quarter we propose two more staff for the summer season."
  write_draft "$src/draft1.txt" 1
  write_draft "$src/draft2.txt" 2
  write_flat_odt "$src/outline.fodt" "Outline of the novel" \
    "Part one: the ferry. Part two: the island. Part three: the storm."
  printf 'Milk\nBread\nEggs\nApples\nCoffee\nWashing-up liquid\n' >"$src/shopping.txt"

  echo "building the demo image $IMAGE" >&2
  mkfs.fat -C --invariant -F 32 -s 1 -n KESTORYDEMO "$DEMO_WORK_IMAGE" $((64 * 1024)) >/dev/null ||
    demo_fail "mkfs.fat failed"
  local folder
  for folder in /Photos "/Photos/Holiday 2025" /Photos/Family /Documents "/Documents/Old drafts"; do
    mmd -i "$DEMO_WORK_IMAGE" "::$folder" || demo_fail "mmd $folder failed"
  done
  demo_put "$src/cake.jpg" "/Photos/Family/Birthday cake.jpg" "2025-03-08 16:45:10"
  demo_put "$src/beach.jpg" "/Photos/Holiday 2025/Beach at Porthcurno.jpg" "2025-07-19 11:02:36"
  demo_put "$src/sunset.jpg" "/Photos/Holiday 2025/Sunset over the bay.jpg" "2025-07-19 21:14:08"
  demo_put "$src/hike.jpg" "/Photos/Holiday 2025/Mountain hike.jpg" "2025-07-21 09:30:52"
  demo_put "$src/garden.png" "/Photos/Family/Garden party.png" "2025-06-01 15:20:00"
  demo_put "$src/receipt.png" "/Documents/Scanned receipt.png" "2025-05-12 13:05:44"
  demo_put "$src/letter.txt" "/Documents/Letter to the landlord.txt" "2025-06-04 19:41:22"
  demo_put "$src/budget.csv" "/Documents/Household budget 2025.csv" "2025-06-30 20:00:00"
  demo_put "$src/recipes.html" "/Documents/Family recipes.html" "2025-02-14 10:10:10"
  demo_put "$src/report.fodt" "/Documents/Quarterly report.fodt" "2025-07-02 08:55:30"
  demo_put "$src/draft1.txt" "/Documents/Old drafts/Chapter 1 draft.txt" "2024-11-03 22:12:40"
  demo_put "$src/draft2.txt" "/Documents/Old drafts/Chapter 2 draft.txt" "2024-11-17 23:05:18"
  demo_put "$src/outline.fodt" "/Documents/Old drafts/Outline.fodt" "2024-10-28 18:30:00"

  # The birthday photo is deleted first, and the shopping list written next lands on the start of
  # its clusters: with the FSInfo next-free hint reset, mtools allocates from the first free
  # cluster, which is the photo's first one.
  mdel -i "$DEMO_WORK_IMAGE" "::/Photos/Family/Birthday cake.jpg" || demo_fail "mdel failed"
  fat_use "$DEMO_WORK_IMAGE" -
  fat_reset_next_free
  demo_put "$src/shopping.txt" "/Documents/Shopping list.txt" "2025-07-25 17:48:02"

  local deleted
  for deleted in "/Photos/Holiday 2025/Sunset over the bay.jpg" "/Photos/Family/Garden party.png" \
    "/Documents/Letter to the landlord.txt" "/Documents/Household budget 2025.csv"; do
    mdel -i "$DEMO_WORK_IMAGE" "::$deleted" || demo_fail "mdel $deleted failed"
  done
  mdeltree -i "$DEMO_WORK_IMAGE" "::/Documents/Old drafts" || demo_fail "mdeltree failed"

  mv -f "$DEMO_WORK_IMAGE" "$IMAGE"
  rm -rf "$work"
  trap - EXIT
}

ensure_image() {
  mkdir -p "$DEMO_DIR"
  local stamp
  stamp="$(demo_stamp)"
  if [ -f "$IMAGE" ] && [ "$(cat "$IMAGE.stamp" 2>/dev/null)" = "$stamp" ]; then return 0; fi
  if ! command -v mkfs.fat >/dev/null || ! command -v mcopy >/dev/null; then
    demo_fail "the demo image needs mkfs.fat and mtools (Debian packages dosfstools mtools)"
  fi
  DEMO_CONVERT="$(command -v magick || command -v convert)" ||
    demo_fail "the demo image needs ImageMagick (Debian package imagemagick)"
  rm -f "$IMAGE.stamp"
  (build_image)
  echo "$stamp" >"$IMAGE.stamp"
}

ensure_image
if [ "${1:-}" = "--image" ]; then
  echo "$IMAGE"
  exit 0
fi
[ -x "$CLI" ] || demo_fail "$CLI is missing: build it first (scripts/run builds it)"

cat <<EOF

Kestory demo
  The image $IMAGE is a small FAT32 volume with photos and documents.
  Some were deleted: two photos, a letter, a budget sheet and the folder "Old drafts" with
  everything in it. One more photo was deleted and then partly overwritten by a new file.

== kestory-cli scan --image ${IMAGE#"$KESTORY_ROOT/"}
EOF
listing="$(mktemp)"
trap 'rm -f "$listing"' EXIT
scan_status=0
"$CLI" scan --image "$IMAGE" >"$listing" || scan_status=$?
cat "$listing"

echo
echo "== kestory-cli recover --image ${IMAGE#"$KESTORY_ROOT/"} --to ./recovered-demo"
rm -rf -- "$RECOVERED"
mkdir -p "$RECOVERED"
recover_status=0
# The found files were listed above; here only the status log, with a line per restored file.
"$CLI" recover --image "$IMAGE" --to "$RECOVERED" >/dev/null || recover_status=$?

# The listing has one line per file: position, status ("Excellent (100)"), size, created,
# modified and path, separated by tabs.
echo
echo "== summary"
found="$(grep -c . "$listing" || true)"
restored="$(find "$RECOVERED" -type f | wc -l)"
if [ "$scan_status" -ne 0 ] || [ "$found" -eq 0 ]; then
  echo "kestory-cli found no deleted files on the demo image (exit status $scan_status)."
  exit 1
fi
echo "Found $found deleted files on the demo image, by status:"
awk -F'\t' '{ sub(/ \(.*/, "", $2); count[$2]++ }
  END { for (status in count) printf "  %-12s %d\n", status, count[status] }' "$listing" | sort
echo "Restored $restored of them into $RECOVERED:"
(cd "$RECOVERED" && find . -type f -printf '  %P  (%s bytes)\n' | sort)
if grep -q $'\tOverwritten' "$listing"; then
  echo "A file marked Overwritten is restored as its clusters read now: a newer file's bytes stand"
  echo "where its beginning was, so that copy does not open."
fi
[ "$recover_status" -eq 0 ] || echo "kestory-cli recover ended with exit status $recover_status."
exit "$recover_status"
