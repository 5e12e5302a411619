#!/usr/bin/env bash
# Builds Sentoria (Release) and starts its window in the folder this script was called from, so
# that settings.ini lands where the user started it. Installs the Debian packages it needs when
# missing.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "error: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it on a desktop, or under a virtual display: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$source_dir"
  scripts/deps.sh
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j "$(nproc)" --target sentoria
)
exec "$source_dir/build/release/app/sentoria" "$@"
