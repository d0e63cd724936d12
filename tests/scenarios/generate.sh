#!/usr/bin/env bash
# Builds one scenario disk image from a seed: FAT12/16/32 or NTFS volumes made by the real tools
# with their default options (mkfs.fat + mtools; mkntfs + ntfs-3g over FUSE), filled with files of
# real formats in folders, then damaged the way disks are in use: deletes, overwrites, interleaved
# writes, quick formats, zeroed tables, lost partition tables, odd offsets, two volumes in one area.
#
# Usage: generate.sh SEED OUTDIR
# Writes OUTDIR/image.img, OUTDIR/events.manifest (every file ever written, in the fixture
# manifest format of tests/fixtures/README.md) and OUTDIR/scenario.txt (what was built), then
# OUTDIR/manifest.tsv (manifest.py: each file's final state: live, deleted or overwritten).
# The same seed gives the same layout, files and operations; NTFS images differ only in what
# mkntfs and ntfs-3g take from the clock and the random source (serial numbers, times).
set -euo pipefail
SCENARIO_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$SCENARIO_SCRIPTS/../fixtures/fixture_lib.sh"
source "$FIXTURE_SCRIPTS/fixture_fat.sh"
source "$FIXTURE_SCRIPTS/fixture_ntfs.sh"

SEED="${1:?usage: generate.sh SEED OUTDIR}"
OUTDIR="${2:?usage: generate.sh SEED OUTDIR}"
[[ "$SEED" =~ ^[0-9]+$ ]] || fixture_fail "the seed must be a number"
fixture_require_tools mkfs.fat mcopy mmd mdel mdeltree convert zip sfdisk python3
fixture_begin "s$SEED" "$OUTDIR"

# bash's own generator, seeded: the same sequence for the same seed. Every draw goes through rnd
# in this shell (never in a command substitution, which would not advance it).
RANDOM="$SEED"
rnd() { R=$((RANDOM % $1)); }
# pick WORD... : sets P to one of the words.
pick() {
  local -a words=("$@")
  rnd "${#words[@]}"
  P="${words[R]}"
}

DESCRIPTION="$FIXTURE_WORK/scenario.txt"
describe() { printf '%s\n' "$*" >>"$DESCRIPTION"; }

# ---- files of real formats -------------------------------------------------------------------

# make_file KIND TAG OUT : a new file of KIND (jpg png txt pdf zip bin) with content of its own,
# and FIXTURE_DATE set to its modification time.
make_file() {
  local kind="$1" tag="$2" out="$3"
  fixture_next_date
  case "$kind" in
    jpg | png)
      next_picture "$kind"
      cp "$PICTURE" "$out"
      ;;
    txt)
      rnd 40
      fixture_content "$out" "$tag" $((200 + R * R * 60))
      ;;
    bin)
      rnd 8
      fixture_content "$out" "$tag" $((4096 * (1 + R) + R * 37))
      ;;
    pdf) make_pdf "$out" "$tag" ;;
    zip)
      local dir="$FIXTURE_WORK/zip.$FIXTURE_DATE_COUNT"
      mkdir -p "$dir"
      rnd 30
      fixture_content "$dir/notes.txt" "$tag" $((1000 + R * 300))
      rnd 30
      fixture_content "$dir/list.csv" "$tag.csv" $((500 + R * 500))
      touch -d "@$FIXTURE_DATE" "$dir"/*
      rm -f "$out"
      (cd "$dir" && zip -q -X "$out" notes.txt list.csv)
      rm -rf "$dir"
      ;;
    *) fixture_fail "unknown kind $kind" ;;
  esac
  touch -d "@$FIXTURE_DATE" "$out"
}

# next_picture jpg|png : sets PICTURE to the next picture of a pool made 16 at a time by one
# convert run (a process per picture costs more than the pictures), sizes from the seed.
PICTURE_POOL="$FIXTURE_WORK/pictures"
declare -A PICTURES_USED=([jpg]=0 [png]=0)
next_picture() {
  local kind="$1" n w first args=()
  PICTURE="$PICTURE_POOL/$kind/${PICTURES_USED[$kind]}.$kind"
  if [ ! -f "$PICTURE" ]; then
    mkdir -p "$PICTURE_POOL/$kind"
    first="${PICTURES_USED[$kind]}"
    for ((n = first; n < first + 16; n++)); do
      rnd 6
      if [ "$kind" = jpg ]; then
        w=$((120 + R * 80))
        rnd 30
        args+=(\( -size "${w}x$((w * 3 / 4))" plasma:fractal -quality $((65 + R)) -write "jpg:$PICTURE_POOL/$kind/$n.jpg" +delete \))
      else
        w=$((48 + R * 24))
        args+=(\( -size "${w}x$w" plasma:fractal -blur 0x1 -write "png:$PICTURE_POOL/$kind/$n.png" +delete \))
      fi
    done
    convert -seed "$((SEED * 100 + first))" -define png:exclude-chunks=date,time "${args[@]}" \
      -size 1x1 xc:none null: || fixture_fail "convert could not make the pictures"
    [ -f "$PICTURE" ] || fixture_fail "convert made no $PICTURE"
  fi
  PICTURES_USED[$kind]=$((PICTURES_USED[$kind] + 1))
}

# make_pdf OUT TAG : a small one-page PDF 1.4 with a cross-reference table whose offsets are right.
make_pdf() {
  local out="$1" tag="$2" body="" lines=() offsets=() n text="" stream
  rnd 20
  for ((n = 0; n < 5 + R; n++)); do text="$text($tag line $n) Tj 0 -14 Td "; done
  stream="BT /F1 12 Tf 72 720 Td $text ET"
  lines=("1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj"
    "4 0 obj << /Length ${#stream} >> stream
$stream
endstream endobj"
    "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj")
  body=$'%PDF-1.4\n'
  for n in "${!lines[@]}"; do
    offsets+=("${#body}")
    body+="${lines[n]}"$'\n'
  done
  local xref="${#body}"
  body+=$'xref\n0 6\n0000000000 65535 f \n'
  for n in "${offsets[@]}"; do body+="$(printf '%010d 00000 n ' "$n")"$'\n'; done
  body+=$'trailer << /Size 6 /Root 1 0 R >>\nstartxref\n'"$xref"$'\n%%EOF\n'
  printf '%s' "$body" >"$out"
}

# ---- one volume: write, delete, overwrite ----------------------------------------------------

# keep_blob SOURCE : a copy of every file written, by SHA-256, for the final-state check.
BLOBS="$FIXTURE_WORK/blobs"
mkdir -p "$BLOBS"
keep_blob() {
  local sha
  read -r sha _ < <(sha256sum <"$1")
  cp "$1" "$BLOBS/$sha"
}

# Volume under work: VOL_KIND fat|ntfs, VOL_NAME (manifest volume), VOL_FILE, VOL_BYTES.
# vol_put PATH SOURCE : copies a made file onto the volume and records it.
vol_put() {
  if [ "$VOL_KIND" = fat ]; then
    mcopy -m -o -i "$VOL_FILE" "$2" "::$1" || fixture_fail "mcopy $1 failed"
  else
    cp "$2" "$NTFS_MOUNT$1"
    touch -d "@$FIXTURE_DATE" "$NTFS_MOUNT$1"
  fi
  keep_blob "$2"
  manifest_file "$VOL_NAME" "$1" "$2" "$FIXTURE_DATE"
  LIVE+=("$1")
  USED=$((USED + $(stat -c %s "$2")))
}
vol_mkdir() {
  if [ "$VOL_KIND" = fat ]; then fat_mkdir "$1"; else ntfs_mkdir "$1"; fi
}
# vol_del PATH [dir] : deletes a file, or a folder with everything in it.
vol_del() {
  local path="$1" kept=() p
  if [ "$VOL_KIND" = ntfs ]; then
    ntfs_del "$path"
  elif [ "${2:-}" = dir ]; then
    fat_deltree "$path"
  else
    fat_del "$path"
  fi
  for p in "${LIVE[@]}"; do
    [ "$p" = "$path" ] || [[ "$p" == "$path/"* ]] || kept+=("$p")
  done
  LIVE=("${kept[@]}")
}

FOLDER_NAMES=("Documents" "My Pictures" "Backup" "Projects" "Old stuff" "Music" "Work 2021"
  "Scans" "Camera Roll" "Invoices")
FILE_WORDS=("holiday" "report" "letter" "budget" "plan" "notes" "invoice" "family" "beach"
  "garden" "meeting" "draft" "summary" "party" "recipe")

# fill_volume : folders (one deep chain, camera folders with the same file names), files of every
# kind, then deletes, new files written over freed space and an in-place rewrite.
fill_volume() {
  local -a folders=("")
  local n count path kind name level deep="" budget folder
  LIVE=()
  USED=0
  budget=$((VOL_BYTES * 45 / 100))
  vol_mkdir /DCIM
  vol_mkdir /DCIM/100CANON
  vol_mkdir /DCIM/101CANON
  folders+=("/DCIM/100CANON" "/DCIM/101CANON")
  for n in 1 2 3 4; do
    pick "${FOLDER_NAMES[@]}"
    [ -n "$(printf '%s\n' "${folders[@]}" | grep -Fx "/$P" || true)" ] && continue
    vol_mkdir "/$P"
    folders+=("/$P")
  done
  rnd 12
  for ((level = 1; level <= 3 + R; level++)); do
    deep="$deep/$(printf 'level %02d' "$level")"
    vol_mkdir "$deep"
  done
  folders+=("$deep")
  describe "volume $VOL_NAME deep_folder $deep"

  # Same names in both camera folders, different pictures.
  for name in IMG_0001.JPG IMG_0002.JPG; do
    for folder in /DCIM/100CANON /DCIM/101CANON; do
      make_file jpg "$folder/$name" "$FIXTURE_WORK/src"
      vol_put "$folder/$name" "$FIXTURE_WORK/src"
    done
  done
  rnd 14
  count=$((8 + R))
  for ((n = 0; n < count; n++)); do
    pick jpg jpg jpg png txt txt txt pdf zip bin
    kind="$P"
    pick "${folders[@]}"
    folder="$P"
    pick "${FILE_WORDS[@]}"
    case "$kind" in
      jpg) name="$(printf 'IMG_%04d.JPG' $((3 + n)))" ;;
      bin) name="$(printf 'DATA%04d.BIN' "$n")" ;;
      txt) if [ $((n % 3)) = 0 ]; then name="$(printf 'NOTE%d.TXT' "$n")"; else name="$P $n.txt"; fi ;;
      *) name="$P $n.$kind" ;;
    esac
    make_file "$kind" "s$SEED $VOL_NAME $n" "$FIXTURE_WORK/src"
    [ $((USED + $(stat -c %s "$FIXTURE_WORK/src"))) -lt "$budget" ] || continue
    vol_put "$folder/$name" "$FIXTURE_WORK/src"
  done

  # Deletes: about two files in five, sometimes a whole folder.
  for path in "${LIVE[@]}"; do
    rnd 5
    [ "$R" -lt 2 ] && vol_del "$path"
  done
  rnd 2
  if [ "$R" = 0 ]; then
    pick "${folders[@]:1}"
    vol_del "$P" dir
    describe "volume $VOL_NAME deleted_folder $P"
  fi

  # New files after the deletes take freed clusters (on FAT32 from the start again half the
  # time, as after a reboot when the free-cluster hint is unknown).
  if [ "$VOL_KIND" = fat ]; then
    rnd 2
    [ "$R" = 0 ] && fat_use "$VOL_FILE" "$VOL_NAME" && fat_reset_next_free
  fi
  [ -n "$(printf '%s\n' "${folders[@]}" | grep -Fx /New || true)" ] || vol_mkdir /New
  rnd 4
  for ((n = 0; n < R - 1; n++)); do
    pick jpg txt bin
    make_file "$P" "s$SEED $VOL_NAME new $n" "$FIXTURE_WORK/src"
    [ $((USED + $(stat -c %s "$FIXTURE_WORK/src"))) -lt "$budget" ] || continue
    vol_put "/New/new file $n.$P" "$FIXTURE_WORK/src"
  done

  # One live file written again in place: its old bytes are gone or moved.
  rnd 2
  if [ "$R" = 0 ] && [ "${#LIVE[@]}" -gt 0 ]; then
    pick "${LIVE[@]}"
    path="$P"
    manifest_mark_deleted "$VOL_NAME" "$path"
    make_file txt "s$SEED $VOL_NAME again" "$FIXTURE_WORK/src"
    vol_put "$path" "$FIXTURE_WORK/src"
    describe "volume $VOL_NAME rewritten $path"
  fi
}

# interleave_volume : two files written in turns, then a single-cluster and a contiguous file, all
# deleted. FAT: placeholders of one cluster written alternately and freed one set at a time, so
# each file fills the other's gaps (mtools takes the first free cluster); NTFS: the two files
# grow by appends in turns.
interleave_volume() {
  local c n turns half a="$FIXTURE_WORK/ia" b="$FIXTURE_WORK/ib"
  rnd 4
  turns=$((3 + R))
  vol_mkdir /Turns
  if [ "$VOL_KIND" = fat ]; then
    fat_use "$VOL_FILE" "$VOL_NAME"
    c="$(fat_cluster_bytes)"
    for ((n = 1; n <= turns; n++)); do
      for half in A B; do
        fixture_next_date
        fixture_content "$FIXTURE_WORK/ph" "s$SEED X$half$n" "$c"
        touch -d "@$FIXTURE_DATE" "$FIXTURE_WORK/ph"
        vol_put "/Turns/X$half$n.BIN" "$FIXTURE_WORK/ph"
      done
    done
    for ((n = 1; n <= turns; n++)); do vol_del "/Turns/XA$n.BIN"; done
    fat_reset_next_free
    fixture_next_date
    fixture_content "$a" "s$SEED turn A" $((turns * c - 11))
    touch -d "@$FIXTURE_DATE" "$a"
    vol_put "/Turns/growing A.bin" "$a"
    for ((n = 1; n <= turns; n++)); do vol_del "/Turns/XB$n.BIN"; done
    fat_reset_next_free
    fixture_content "$b" "s$SEED turn B" $((turns * c - 29))
    touch -d "@$FIXTURE_DATE" "$b"
    vol_put "/Turns/growing B.bin" "$b"
  else
    c=8192
    fixture_next_date
    fixture_content "$a" "s$SEED turn A" $((turns * c))
    fixture_content "$b" "s$SEED turn B" $((turns * c))
    for ((n = 0; n < turns; n++)); do
      dd if="$a" of="$NTFS_MOUNT/Turns/growing A.bin" bs="$c" skip="$n" seek="$n" count=1 conv=notrunc status=none
      dd if="$b" of="$NTFS_MOUNT/Turns/growing B.bin" bs="$c" skip="$n" seek="$n" count=1 conv=notrunc status=none
      sync
    done
    touch -d "@$FIXTURE_DATE" "$a" "$b" "$NTFS_MOUNT/Turns/growing A.bin" "$NTFS_MOUNT/Turns/growing B.bin"
    keep_blob "$a"
    keep_blob "$b"
    manifest_file "$VOL_NAME" "/Turns/growing A.bin" "$a" "$FIXTURE_DATE"
    manifest_file "$VOL_NAME" "/Turns/growing B.bin" "$b" "$FIXTURE_DATE"
    LIVE+=("/Turns/growing A.bin" "/Turns/growing B.bin")
  fi
  fixture_next_date
  fixture_content "$FIXTURE_WORK/src" "s$SEED single" $((c - 100))
  touch -d "@$FIXTURE_DATE" "$FIXTURE_WORK/src"
  vol_put "/Turns/single.txt" "$FIXTURE_WORK/src"
  make_file jpg "s$SEED contiguous" "$FIXTURE_WORK/src"
  vol_put "/Turns/contiguous.jpg" "$FIXTURE_WORK/src"
  vol_del /Turns dir
  describe "volume $VOL_NAME interleaved $turns"
}

# ---- making volumes --------------------------------------------------------------------------

# new_volume KIND FS FILE BYTES SECTOR NAME : formats FILE (fat12/fat16/fat32/ntfs) and makes it
# the volume under work.
new_volume() {
  VOL_KIND="$1" VOL_FS="$2" VOL_FILE="$3" VOL_BYTES="$4" VOL_SECTOR="$5" VOL_NAME="$6"
  format_volume "$VOL_FS" "$VOL_FILE" "$VOL_BYTES" "$VOL_SECTOR" full
}

# format_volume FS FILE BYTES SECTOR full|quick : mkfs.fat always writes only its tables; mkntfs
# without -Q zeroes the volume (a new volume), with -Q it is a quick format.
format_volume() {
  local fs="$1" file="$2" bytes="$3" sector="$4" how="$5"
  local -a opts=()
  case "$fs" in
    fat12 | fat16 | fat32)
      [ "$sector" = 512 ] || opts+=(-S "$sector")
      if [ -f "$file" ]; then
        # Formatting an existing volume: mkfs.fat writes over it in place.
        mkfs.fat --invariant -F "${fs#fat}" -n "SCEN$SEED" "${opts[@]}" "$file" >"$FIXTURE_WORK/mkfs.log" 2>&1 ||
          fixture_fail "mkfs.fat failed: $(cat "$FIXTURE_WORK/mkfs.log")"
      else
        fat_format "$file" $((bytes / 1024)) "${fs#fat}" "SCEN$SEED" "${opts[@]}"
      fi
      ;;
    ntfs)
      [ "$sector" = 512 ] || opts+=(-s "$sector")
      if [ "$how" = quick ]; then
        mkntfs -F -Q "${opts[@]}" "$file" >"$FIXTURE_WORK/mkntfs.log" 2>&1 ||
          fixture_fail "mkntfs failed: $(cat "$FIXTURE_WORK/mkntfs.log")"
      else
        ntfs_format_as_user "$file" "$bytes" mkntfs "${opts[@]}"
      fi
      ;;
  esac
}

volume_open() {
  if [ "$VOL_KIND" = fat ]; then fat_use "$VOL_FILE" "$VOL_NAME"; else ntfs_mount "$VOL_FILE" "$VOL_NAME"; fi
}
volume_close() {
  if [ "$VOL_KIND" = ntfs ]; then ntfs_unmount; fi
}

fs_bytes() {
  case "$1" in
    fat12) echo $((4 * 1024 * 1024)) ;;
    fat16) echo $((24 * 1024 * 1024)) ;;
    fat32) if [ "$2" = 4096 ]; then echo $((264 * 1024 * 1024)); else echo $((40 * 1024 * 1024)); fi ;;
    ntfs) echo $((24 * 1024 * 1024)) ;;
  esac
}
fs_kind() { if [ "$1" = ntfs ]; then echo ntfs; else echo fat; fi; }

# build_volume FS SECTOR NAME FILE [interleave] : a new volume filled and closed.
build_volume() {
  local bytes
  bytes="$(fs_bytes "$1" "$2")"
  new_volume "$(fs_kind "$1")" "$1" "$4" "$bytes" "$2" "$3"
  volume_open
  fill_volume
  if [ "${5:-}" = interleave ]; then interleave_volume; fi
  volume_close
}

# retire_all VOLUME : the volume's files are no longer live (its file system was formatted away).
retire_all() {
  awk -F'\t' -v OFS='\t' -v vol="$1" '$1 == "entry" && $2 == vol { $7 = "yes"; $9 = ($9 == "-" ? "formatted" : $9 ";formatted") } { print }' \
    "$FIXTURE_MANIFEST" >"$FIXTURE_MANIFEST.tmp"
  mv "$FIXTURE_MANIFEST.tmp" "$FIXTURE_MANIFEST"
}

# zero_tables FS FILE : the start of the file system gone. FAT: the boot sector and both tables
# (FAT32 keeps its backup boot sector); NTFS: the boot sector and the first 16 MFT records
# ($MFTMirr and the backup boot sector at the end stay).
zero_tables() {
  local fs="$1" file="$2" sector reserved fats fat_sectors cluster mft
  sector=$(od -An -tu2 -j 11 -N2 "$file" | tr -d ' ')
  if [ "$fs" = ntfs ]; then
    cluster=$((sector * $(od -An -tu1 -j 13 -N1 "$file" | tr -d ' ')))
    mft=$(od -An -tu8 -j 48 -N8 "$file" | tr -d ' ')
    dd if=/dev/zero of="$file" bs="$sector" count=1 conv=notrunc status=none
    dd if=/dev/zero of="$file" bs=1024 seek=$((mft * cluster / 1024)) count=16 conv=notrunc status=none
  else
    reserved=$(od -An -tu2 -j 14 -N2 "$file" | tr -d ' ')
    fats=$(od -An -tu1 -j 16 -N1 "$file" | tr -d ' ')
    fat_sectors=$(od -An -tu2 -j 22 -N2 "$file" | tr -d ' ')
    [ "$fat_sectors" != 0 ] || fat_sectors=$(od -An -tu4 -j 36 -N4 "$file" | tr -d ' ')
    dd if=/dev/zero of="$file" bs="$sector" count=1 conv=notrunc status=none
    dd if=/dev/zero of="$file" bs="$sector" seek="$reserved" count=$((fats * fat_sectors)) conv=notrunc status=none
  fi
}

other_fs() {
  if [ "$1" = ntfs ]; then
    if [ "$2" -ge $((40 * 1024 * 1024)) ]; then echo fat32; else echo fat16; fi
  else
    echo ntfs
  fi
}

# ---- the scenario ----------------------------------------------------------------------------

pick fat12 fat16 fat32 ntfs ntfs
FS="$P"
pick plain interleaved reformat_same reformat_other zeroed_tables lost_table odd_offset two_volumes
LAYOUT="$P"
SECTOR=512
case "$LAYOUT" in
  plain | interleaved | reformat_same | zeroed_tables)
    if [ "$FS" = fat32 ] || [ "$FS" = ntfs ]; then
      rnd 4
      [ "$R" != 0 ] || SECTOR=4096
    fi
    ;;
esac
# FAT12 holds too little for two rounds of files and a format of the other kind.
if [ "$FS" = fat12 ] && [ "$LAYOUT" = reformat_other ]; then FS=fat16; fi
describe "seed $SEED"
describe "fs $FS"
describe "layout $LAYOUT"
describe "sector_bytes $SECTOR"
INTERLEAVE=""
[ "$LAYOUT" != interleaved ] || INTERLEAVE=interleave
if [ "$LAYOUT" != interleaved ]; then
  rnd 4
  [ "$R" != 0 ] || INTERLEAVE=interleave
fi

VOLUME_FILE="$FIXTURE_WORK/volume.img"
case "$LAYOUT" in
  plain | interleaved)
    build_volume "$FS" "$SECTOR" - "$VOLUME_FILE" "$INTERLEAVE"
    mv "$VOLUME_FILE" "$FIXTURE_IMAGE"
    describe "volume - $FS 0 $VOL_BYTES kept"
    ;;
  reformat_same | reformat_other)
    build_volume "$FS" "$SECTOR" old "$VOLUME_FILE" "$INTERLEAVE"
    retire_all old
    NEW_FS="$FS"
    [ "$LAYOUT" = reformat_same ] || NEW_FS="$(other_fs "$FS" "$VOL_BYTES")"
    format_volume "$NEW_FS" "$VOLUME_FILE" "$VOL_BYTES" "$SECTOR" quick
    describe "volume old $FS 0 $VOL_BYTES formatted"
    # A few files on the new file system, some deleted again.
    VOL_KIND="$(fs_kind "$NEW_FS")" VOL_NAME=-
    volume_open
    LIVE=()
    USED=0
    vol_mkdir /Fresh
    rnd 4
    FRESH=()
    for ((n = 0; n < 1 + R; n++)); do
      pick jpg txt pdf
      make_file "$P" "s$SEED fresh $n" "$FIXTURE_WORK/src"
      vol_put "/Fresh/fresh $n.$P" "$FIXTURE_WORK/src"
      FRESH+=("/Fresh/fresh $n.$P")
    done
    vol_del "${FRESH[0]}"
    volume_close
    mv "$VOLUME_FILE" "$FIXTURE_IMAGE"
    describe "volume - $NEW_FS 0 $VOL_BYTES kept"
    ;;
  zeroed_tables)
    build_volume "$FS" "$SECTOR" - "$VOLUME_FILE" "$INTERLEAVE"
    zero_tables "$FS" "$VOLUME_FILE"
    retire_all -
    mv "$VOLUME_FILE" "$FIXTURE_IMAGE"
    describe "volume - $FS 0 $VOL_BYTES zeroed_tables"
    ;;
  lost_table | odd_offset | two_volumes)
    # A disk with an MBR: the volume at 1 MiB (a lost table: the MBR then zeroed), at an odd
    # sector (63 as old tools placed it, or an odd number), or two volumes one after the other.
    if [ "$LAYOUT" = odd_offset ]; then
      pick 63 63 127 2049 4097
      START="$P"
    else
      START=2048
    fi
    build_volume "$FS" 512 p1 "$VOLUME_FILE" "$INTERLEAVE"
    BYTES1="$VOL_BYTES"
    DISK_BYTES=$((START * 512 + BYTES1 + 1024 * 1024))
    TABLE="start=$START, size=$((BYTES1 / 512)), type=$([ "$FS" = ntfs ] && echo 7 || echo c)"
    if [ "$LAYOUT" = two_volumes ]; then
      pick ntfs ntfs fat16 fat32
      FS2="$P"
      build_volume "$FS2" 512 p2 "$FIXTURE_WORK/volume2.img" ""
      START2=$((START + BYTES1 / 512))
      DISK_BYTES=$((START2 * 512 + VOL_BYTES + 1024 * 1024))
      TABLE="$TABLE"$'\n'"start=$START2, size=$((VOL_BYTES / 512)), type=$([ "$FS2" = ntfs ] && echo 7 || echo c)"
    fi
    fixture_make_sparse_file "$FIXTURE_IMAGE" "$DISK_BYTES"
    # The disk identifier from the seed, not sfdisk's random one.
    printf 'label: dos\nlabel-id: 0x4b53%04x\n%s\n' $((SEED % 65536)) "$TABLE" |
      sfdisk -q --no-reread "$FIXTURE_IMAGE" >/dev/null
    fixture_place_volume "$FIXTURE_IMAGE" "$VOLUME_FILE" $((START * 512))
    describe "volume p1 $FS $((START * 512)) $BYTES1 kept"
    if [ "$LAYOUT" = two_volumes ]; then
      fixture_place_volume "$FIXTURE_IMAGE" "$FIXTURE_WORK/volume2.img" $((START2 * 512))
      describe "volume p2 $FS2 $((START2 * 512)) $VOL_BYTES kept"
    fi
    rm -f "$VOLUME_FILE" "$FIXTURE_WORK/volume2.img"
    TABLE_STATE=kept
    if [ "$LAYOUT" = lost_table ]; then
      TABLE_STATE=zeroed
    elif [ "$LAYOUT" = two_volumes ]; then
      rnd 2
      [ "$R" = 1 ] || TABLE_STATE=zeroed
    fi
    [ "$TABLE_STATE" = kept ] || dd if=/dev/zero of="$FIXTURE_IMAGE" bs=512 count=1 conv=notrunc status=none
    describe "partition_table $TABLE_STATE"
    ;;
esac

# The final states: what is live, and whether each other file's bytes are still on the disk.
python3 "$SCENARIO_SCRIPTS/manifest.py" "$FIXTURE_MANIFEST" "$FIXTURE_IMAGE" "$BLOBS" \
  >"$FIXTURE_WORK/manifest.tsv"
mkdir -p "$FIXTURE_OUT"
mv -f "$FIXTURE_IMAGE" "$FIXTURE_OUT/image.img"
mv -f "$FIXTURE_MANIFEST" "$FIXTURE_OUT/events.manifest"
mv -f "$FIXTURE_WORK/manifest.tsv" "$FIXTURE_OUT/manifest.tsv"
mv -f "$DESCRIPTION" "$FIXTURE_OUT/scenario.txt"
