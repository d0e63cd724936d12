#!/usr/bin/env bash
# The deep and raw sweeps of kestory-cli against two carvers, PhotoRec (package testdisk; run on
# the whole image as one area, free and used space: its most thorough search) and
# foremost, on the damaged fixture images (tests/fixtures/make_*.sh with former volumes). For each
# image and tool it prints how many of the old volume's files (manifest, not empty, data not
# overwritten by the damage) came back byte-identical (matched by SHA-256), how many of those
# under their own name, and how many files the tool wrote that match no file of the manifest
# (junk). Not part of scripts/test; run it by hand after building kestory-cli and the fixtures:
#   bench/sweep_vs_carvers.sh [FIXTURE_FOLDER] [KESTORY_CLI]
set -euo pipefail
export LC_ALL=C.UTF-8

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FIXTURES="${1:-$ROOT/build/fixtures}"
CLI="${2:-$ROOT/build/src/kestory-cli}"
# PhotoRec runs inside the work folder: the paths it is given must not be relative.
FIXTURES="$(realpath "$FIXTURES")"
CLI="$(realpath "$CLI")"
for tool in photorec foremost sha256sum; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "'$tool' is missing (Debian packages: testdisk foremost coreutils)" >&2; exit 1; }
done
[ -x "$CLI" ] || { echo "kestory-cli not found at $CLI" >&2; exit 1; }

WORK="$(mktemp -d)"
export XDG_CONFIG_HOME="$WORK/config" # kestory-cli with the settings of a fresh user
trap 'rm -rf --one-file-system "$WORK"' EXIT

# image  mode  drive (- = the image's volumes, #p1, or "unallocated")  old volume of the manifest
CASES=(
  "ntfs_reformatted deep - old"
  "ntfs_reformatted_4k deep - old"
  "fat32_reformatted deep - old"
  "fat32_zeroed raw - old"
  "fat32_as_ntfs raw - old"
  "ntfs_as_fat32 raw - old"
  "shifted_partition raw #p1 vol"
  "deleted_partition raw unallocated old2"
)

# expected FILE : "SHA256<tab>NAME<tab>DELETED" of the old files a restore can match.
expected() {
  awk -F'\t' -v vol="$2" '$1 == "entry" && $2 == vol && $3 == "file" && $5 > 0 && $9 !~ /data_lost/ {
      n = split($4, parts, "/"); print $6 "\t" parts[n] "\t" $7 }' "$1"
}

# score EXPECTED OUTPUT_FOLDER : "identical named junk" for the files under the folder. A name
# counts when it is the manifest's (a deleted 8.3 name may have lost its first character) or that
# name numbered "(N)" by a restore into a folder that already holds it.
score() {
  # tail(): the name without its first character (one UTF-8 sequence).
  (cd "$2" && find . -type f ! -name '*.log' ! -name 'audit.txt' ! -name 'report.xml' -print0 |
    xargs -0r sha256sum) | awk -v expected="$1" '
    function tail(text) { sub(/^([\300-\377][\200-\277]*|.)/, "", text); return text }
    BEGIN {
      while ((getline line < expected) > 0) {
        split(line, f, "\t"); want[f[1]] = 1; name[f[1]] = name[f[1]] "\t" f[2] "\t"; deleted[f[1]] = f[3]
        tails[f[1]] = tails[f[1]] "\t" tail(f[2]) "\t"
      }
    }
    {
      sha = $1; file = substr($0, 67); sub(/.*\//, "", file); plain = file
      sub(/\([0-9]+\)\./, ".", plain)
      if (!(sha in want)) { junk++; next }
      if (!(sha in seen)) { seen[sha] = 1; identical++ }
      if (!(sha in named) && (index(name[sha], "\t" plain "\t") ||
          (deleted[sha] == "yes" && index(tails[sha], "\t" tail(plain) "\t")))) { named[sha] = 1; names++ }
    }
    END { printf "%d %d %d\n", identical, names, junk }'
}

printf '%-18s %-9s %9s %13s %7s %5s\n' image tool "old files" byte-identical "named" junk
for case_line in "${CASES[@]}"; do
  read -r name mode drive volume <<<"$case_line"
  image="$FIXTURES/$name.img"
  manifest="$FIXTURES/$name.manifest"
  [ -f "$image" ] || { echo "$name: missing (build the fixtures target)" >&2; continue; }
  expected "$manifest" "$volume" >"$WORK/expected"
  total="$(wc -l <"$WORK/expected")"

  args=()
  case "$drive" in
  -) ;;
  unallocated)
    args+=("$("$CLI" drives --json --image "$image" |
      sed -n 's/.*"label": "Unallocated", .*"raw_device_path": "\([^"]*\)".*/\1/p' | head -n 1 |
      sed 's/\\\\/\\/g')")
    ;;
  *) args+=("$image$drive") ;;
  esac
  rm -rf "$WORK/kestory"
  sector="$(awk -F'\t' '$1 == "image" { print $4 }' "$manifest")"
  "$CLI" recover --image "$image" "${args[@]}" --sector-size "${sector:-512}" --mode "$mode" --existing --all \
    --to "$WORK/kestory" >/dev/null 2>"$WORK/kestory.log" || true
  mkdir -p "$WORK/kestory"
  read -r identical names junk < <(score "$WORK/expected" "$WORK/kestory")
  printf '%-18s %-9s %9d %13d %7d %5d\n' "$name" kestory "$total" "$identical" "$names" "$junk"

  rm -rf "$WORK/photorec"
  mkdir -p "$WORK/photorec"
  (cd "$WORK" && photorec /log /d "$WORK/photorec/out" /cmd "$image" partition_none,wholespace,search >/dev/null 2>&1) || true
  read -r identical names junk < <(score "$WORK/expected" "$WORK/photorec")
  printf '%-18s %-9s %9d %13d %7d %5d\n' "$name" photorec "$total" "$identical" "$names" "$junk"

  rm -rf "$WORK/foremost"
  foremost -Q -t all -i "$image" -o "$WORK/foremost" >/dev/null 2>&1 || true
  mkdir -p "$WORK/foremost"
  read -r identical names junk < <(score "$WORK/expected" "$WORK/foremost")
  printf '%-18s %-9s %9d %13d %7d %5d\n' "$name" foremost "$total" "$identical" "$names" "$junk"
done
