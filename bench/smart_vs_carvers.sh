#!/usr/bin/env bash
# The smart (content) scan of kestory-cli against two carvers, PhotoRec (package testdisk; the
# whole image as one area, free and used space) and foremost, on the carving fixtures
# (tests/fixtures/make_smart_*.sh). For each image and tool it prints how many of the files the
# manifest holds intact (of a type the scan carves) came back byte-identical (matched by SHA-256,
# each counted once), how many came back as their bytes followed by more (the first SIZE bytes
# match: a carver that cannot tell the end), and how many files the tool wrote that are neither
# (junk). Not part of scripts/test; run it by hand after building kestory-cli and the fixtures:
#   bench/smart_vs_carvers.sh [FIXTURE_FOLDER] [KESTORY_CLI]
set -euo pipefail
export LC_ALL=C.UTF-8

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FIXTURES="$(realpath "${1:-$ROOT/build/fixtures}")"
CLI="$(realpath "${2:-$ROOT/build/src/kestory-cli}")"
for tool in photorec foremost sha256sum; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "'$tool' is missing (Debian packages: testdisk foremost coreutils)" >&2; exit 1; }
done
[ -x "$CLI" ] || { echo "kestory-cli not found at $CLI" >&2; exit 1; }

WORK="$(mktemp -d)"
export XDG_CONFIG_HOME="$WORK/config" # kestory-cli with the settings of a fresh user
trap 'rm -rf --one-file-system "$WORK"' EXIT

# The extensions of the carved types; files of other types (fillers) are not counted.
CARVED='jpg|png|gif|bmp|tif|heic|dng|arw|pef|doc|xls|ppt|docx|xlsx|pptx|odt|ods|odp|zip|arj|rar|7z|pdf'

# expected MANIFEST : "SHA256<tab>SIZE" of the intact files of a carved type.
expected() {
  awk -F'\t' -v carved="^($CARVED)$" '$1 == "entry" && $3 == "file" {
      n = split($4, parts, "."); ext = tolower(parts[n])
      if (ext !~ carved) next
      if ($9 ~ /(^|;)(overwritten|data_lost|scattered|fragmented|in_use)(;|$)/) next
      if ($9 ~ /(^|;)resident(;|$)/ && $9 ~ /record_lost/) next
      print $6 "\t" $5 }' "$1" | sort -u
}

# score EXPECTED FOLDER : "identical longer junk" for the files the tool wrote under FOLDER.
score() {
  local expected="$1" folder="$2" identical longer junk sha size path matched
  declare -A want=() found=()
  while IFS=$'\t' read -r sha size; do want[$sha]="$size"; done <"$expected"
  identical=0 longer=0 junk=0
  while IFS= read -r -d '' path; do
    read -r sha _ < <(sha256sum <"$path")
    if [ -n "${want[$sha]:-}" ]; then
      [ -n "${found[$sha]:-}" ] || identical=$((identical + 1))
      found[$sha]=1
      continue
    fi
    matched=""
    size="$(stat -c %s "$path")"
    for sha in "${!want[@]}"; do
      [ -z "${found[$sha]:-}" ] && [ "${want[$sha]}" -lt "$size" ] || continue
      if [ "$(head -c "${want[$sha]}" "$path" | sha256sum | cut -c1-64)" = "$sha" ]; then
        matched=1
        found[$sha]=prefix
        longer=$((longer + 1))
        break
      fi
    done
    [ -n "$matched" ] || junk=$((junk + 1))
  done < <(find "$folder" -type f ! -name '*.log' ! -name 'audit.txt' ! -name 'report.xml' -print0)
  echo "$identical $longer $junk"
}

printf '%-13s %-9s %7s %15s %7s %6s %8s\n' image tool intact byte-identical longer junk seconds
for name in smart_packed smart_gaps smart_fat32 smart_ntfs; do
  image="$FIXTURES/$name.img"
  [ -f "$image" ] || { echo "$name: missing (build the fixtures target)" >&2; continue; }
  expected "$FIXTURES/$name.manifest" >"$WORK/expected"
  total="$(wc -l <"$WORK/expected")"

  rm -rf "$WORK/kestory" && mkdir -p "$WORK/kestory"
  start=$EPOCHREALTIME
  "$CLI" recover --image "$image" --mode smart --types all --all --to "$WORK/kestory" \
    >/dev/null 2>"$WORK/kestory.log" || true
  seconds="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
  read -r identical longer junk < <(score "$WORK/expected" "$WORK/kestory")
  printf '%-13s %-9s %7d %15d %7d %6d %8s\n' "$name" kestory "$total" "$identical" "$longer" "$junk" "$seconds"

  rm -rf "$WORK/photorec" && mkdir -p "$WORK/photorec"
  start=$EPOCHREALTIME
  (cd "$WORK" && photorec /log /d "$WORK/photorec/out" /cmd "$image" partition_none,wholespace,search \
    >/dev/null 2>&1) || true
  seconds="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
  read -r identical longer junk < <(score "$WORK/expected" "$WORK/photorec")
  printf '%-13s %-9s %7d %15d %7d %6d %8s\n' "$name" photorec "$total" "$identical" "$longer" "$junk" "$seconds"

  rm -rf "$WORK/foremost"
  start=$EPOCHREALTIME
  foremost -Q -t all -i "$image" -o "$WORK/foremost" >/dev/null 2>&1 || true
  seconds="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
  mkdir -p "$WORK/foremost"
  read -r identical longer junk < <(score "$WORK/expected" "$WORK/foremost")
  printf '%-13s %-9s %7d %15d %7d %6d %8s\n' "$name" foremost "$total" "$identical" "$longer" "$junk" "$seconds"
done
