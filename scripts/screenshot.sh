#!/usr/bin/env bash
# The README's picture of the main window: the demo image attached and scanned in the desktop
# program, taken from a virtual X server (Xvfb), written to docs/main-window.png.
#   scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

OUTPUT="${1:-$KESTORY_ROOT/docs/main-window.png}"
kestory_ensure_packages "${KESTORY_BUILD_PACKAGES[@]}" "${KESTORY_TEST_PACKAGES[@]}" \
  "${KESTORY_DEMO_PACKAGES[@]}"
BUILD="$KESTORY_ROOT/build"
kestory_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
IMAGE="$("$KESTORY_ROOT/scripts/demo.sh" --image)"
mkdir -p "$(dirname "$OUTPUT")"
xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/tests/window_screenshot" "$IMAGE" "$OUTPUT"
echo "$OUTPUT"
