#!/usr/bin/env bash
# Takes the pictures of the window in docs/ under a real window manager (openbox on a virtual
# 1920x1080 X display), at 100% and at 150%: after start, after a forecast, with the file dialog
# open, during a long load, the question whether to save the database, a continuation running
# with its answer growing, and the explanation window of a forecast with each of its tabs (also at
# 200%); and on a 1366x768 display at 200% the explanation window and a second one.
# Installs the Debian packages it needs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh xvfb openbox xdotool imagemagick x11-utils
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target sentoria
program="$PWD/build/release/app/sentoria"
docs="$PWD/docs"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual display of Size (1920x1080, say) and a window manager on it; sets DISPLAY.
start_display() {
  local display_fd number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  read -r -u "$display_fd" number
  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}
start_display 1920x1080

# Rules enough that their load takes a few seconds.
for i in $(seq 0 699); do printf 'phrase number %d+\r\n' "$i"; done >"$work/phrases.txt"
# Text-like phrases of made-up sentences, a rule every seventh, on which every step of a
# continuation takes a second or two.
words=(the of and to in is was he for it with as his on be at by had not are but from)
RANDOM=7
for i in $(seq 1 220); do
  line=""
  while [ ${#line} -lt 28 ]; do line="$line${line:+ }${words[RANDOM % ${#words[@]}]}"; done
  if [ $((i % 7)) -eq 0 ]; then printf '%s+\r\n' "$line"; else printf '%s\r\n' "$line"; fi
done >"$work/sentences.txt"

# The window's outer rectangle, the window manager's frame included, as an ImageMagick crop.
frame_of() {
  local left right top bottom
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  xwininfo -id "$1" | awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" '
    /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
    /Width/ {w = $2} /Height/ {h = $2}
    END {print w + l + r "x" h + t + b "+" x - l "+" y - t}'
}

# Whether the progress window of a running command shows. A search fails too when a window
# that it walks goes away meanwhile; the callers ask again.
progress_window_shows() {
  xdotool search --onlyvisible --name '^WaitForm$' >/dev/null 2>&1
}

# Waits until the progress window shows (at most 30 s).
wait_for_progress_window() {
  local tries=150
  until progress_window_shows || [ $((tries--)) -le 0 ]; do sleep 0.2; done
}

# Waits while the progress window shows (at most 120 s).
wait_for_command_end() {
  local tries=600
  while progress_window_shows && [ $((tries--)) -gt 0 ]; do sleep 0.2; done
}

# Starts the window at Scale with "Добавить фразу" as its operation; sets app and window.
start_window() {
  (cd "$work" && printf '[MAIN]\nActionButton=AddTextButton\n' >settings.ini &&
    exec env QT_SCALE_FACTOR="$1" "$program") >/dev/null 2>&1 &
  app=$!
  pids+=("$app")
  window=$(xdotool search --sync --name '^Sentoria: MainForm$' | head -1)
  sleep 2
}

stop_window() {
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# The window whose id is $1, its frame included, as docs/$2.png.
shot() { import -window root -crop "$(frame_of "$1")" +repage "$docs/$2.png"; }

take_pictures() {
  local suffix=$1
  start_window "$2"
  shot "$window" "window-start$suffix"
  xdotool type --delay 30 'abcdef+'
  xdotool key Return
  sleep 0.5
  xdotool type --delay 30 'abc'
  xdotool key F5
  sleep 0.7
  shot "$window" "window-forecast$suffix"
  xdotool key ctrl+o
  sleep 1
  # The typed rule is not saved: Нет (the second button) lets the load go on.
  xdotool key Tab space
  sleep 1.5
  shot "$window" "window-open-dialog$suffix"
  xdotool type --delay 20 "$work/phrases.txt"
  xdotool key Return
  wait_for_progress_window
  sleep 0.5
  shot "$window" "window-progress$suffix"
  stop_window
}

# Types the facts and rules of the explanation's pictures and asks for the explanation of "wYq",
# to which two rules lead a symbol that only a fact holds.
explain_two_rules() {
  for phrase in sazbt sczdt sXzYt wbqae+ wdqce+; do
    xdotool type --delay 30 "$phrase"
    xdotool key Return
    sleep 0.3
  done
  xdotool type --delay 30 'wYq'
  xdotool key shift+F5
}

# The explanation of "wYq" on facts that lead two rules to a symbol only a fact holds.
take_explanation_pictures() {
  local suffix=$1 explanation
  start_window "$2"
  explain_two_rules
  explanation=$(xdotool search --sync --name '^Объяснение прогноза$' | head -1)
  sleep 1.5
  shot "$explanation" "explain-rules$suffix"
  # From the table of symbols to the tabs, then to the next tab and the next.
  xdotool key Tab
  xdotool key Right
  sleep 0.7
  shot "$explanation" "explain-profile$suffix"
  xdotool key Right
  sleep 0.7
  shot "$explanation" "explain-alignment$suffix"
  stop_window
}

# On a laptop's screen at 200%: the explanation (its page scrolls, each table keeping a few rows),
# its page scrolled down, and a second one, which the screen has no room to open below and right of the first: it starts
# the cascade again from the top left corner, a step in from the first.
take_small_screen_explanation_pictures() {
  local first second
  start_window 2
  explain_two_rules
  first=$(xdotool search --sync --name '^Объяснение прогноза$' | head -1)
  sleep 1.5
  shot "$first" "explain-rules-1366-200"
  # The page scrolled down with the wheel over its first line, to the table of every addition.
  xdotool mousemove --window "$first" 700 175 click --repeat 6 5
  sleep 0.5
  shot "$first" "explain-paths-1366-200"
  xdotool windowactivate --sync "$window"
  xdotool key shift+F5
  sleep 1.5
  # Both explanations over the main window, the second one on top.
  second=$(xdotool search --name '^Объяснение прогноза$' | grep -vx "$first" | head -1)
  xdotool windowactivate --sync "$first"
  xdotool windowactivate --sync "$second"
  sleep 0.5
  import -window root "$docs/explain-second-1366-200.png"
  stop_window
}

# The question whether to save a typed phrase, asked when the window is closed (Alt+F4 of the
# window manager); Escape answers Отмена and the window stays.
take_save_question_picture() {
  start_window "$2"
  xdotool type --delay 30 'abcdef+'
  xdotool key Return
  sleep 0.5
  xdotool key alt+F4
  sleep 1
  shot "$window" "window-save-question$1"
  xdotool key Escape
  sleep 0.5
  stop_window
}

# A continuation of the beginning of a rule while its answer grows, the progress window over the
# log.
take_continuation_picture() {
  local rule
  start_window "$2"
  xdotool key ctrl+o
  sleep 1.5
  xdotool type --delay 20 "$work/sentences.txt"
  xdotool key Return
  sleep 1
  wait_for_command_end
  rule=$(grep -m1 '+' "$work/sentences.txt" | cut -c1-20)
  xdotool type --delay 30 "$rule"
  xdotool key F6
  wait_for_progress_window
  # About two of its four steps (the first the longest, about 3 s on 15 threads).
  sleep 4.5
  shot "$window" "window-continuation$1"
  xdotool key Escape
  sleep 1
  stop_window
}

take_pictures "" 1
take_pictures "-150" 1.5
take_save_question_picture "" 1
take_continuation_picture "" 1
take_explanation_pictures "" 1
take_explanation_pictures "-150" 1.5
take_explanation_pictures "-200" 2
start_display 1366x768
take_small_screen_explanation_pictures
echo "Pictures written to $docs"
