# Helpers for the program-level steps. Sourced by run.sh; every step may use these names:
#   WORK      a temporary folder (removed at the end)   CARD  the folder registered as the card on D
#   SHOTS     the screenshot folder                      MAIN  the X window id of the main window
# A failed check calls `fail`, which takes a screenshot and ends the run.

for tool in Xvfb xdotool ffmpeg ffprobe; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

# Places in the main window, x y from its top left. The window has a fixed size (780 x 570).
declare -A AT=(
    [add_media]="55 122"   # ADD MEDIA above the PC list
    [pc_row_1]="150 180"   # first row of the PC list
    [to_wii]="381 131"     # TO Wii beside the PC list (video page)
    [remove]="55 500"      # REMOVE below the PC list
)

# Colours that tell the main window's state: the place (x y) and a test on its colour (r g b).
blue() { (($3 > $1 + 80)); }
dark() { (($1 < 120 && $2 < 120 && $3 < 120)); }
light() { (($1 > 200 && $2 > 200 && $3 > 200)); }
declare -A SIGN=(
    [pc_row_1_shows]="60 190 blue"     # the video picture of the first PC row (a blue bar of the clip)
    [pc_row_1_selected]="300 150 blue" # the background of the first PC row, right of its name
    [to_wii_enabled]="366 132 dark"    # the T of the TO Wii label
    [pc_list_empty]="60 190 light"     # where the first row's picture would be
    [add_media_enabled]="33 130 dark"  # the first D of the ADD MEDIA label: no job runs
)

XVFB_PID=""
PROGRAM_PID=""

fail() {
    echo "e2e: FAILED: $*" >&2
    shoot "e2e_failure" || true
    [ -f "$WORK/program.log" ] && { echo "--- program output" >&2; tail -n 40 "$WORK/program.log" >&2; }
    exit 1
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.2 s until it succeeds; 1 when the time ran out.
wait_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}

# The id of the visible top-level window whose title is exactly $1 (empty when none).
window_named() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true
}
window_shows() { [ -n "$(window_named "$1")" ]; }
window_gone() { [ -z "$(window_named "$1")" ]; }

# The visible top-level windows (ids), one a line.
visible_windows() { xdotool search --onlyvisible --name '.*' 2>/dev/null | LC_ALL=C sort || true; }

# geometry WINDOW: the window's geometry as shell assignments (WIDTH, HEIGHT, X, Y, ...); fails when the window
# is gone.
geometry() { xdotool getwindowgeometry --shell "$1" 2>/dev/null; }
# place_of WINDOW WHAT: the window's geometry assignments, or `fail` naming WHAT when the window is gone.
place_of() { geometry "$1" || fail "$2 went away"; }

# new_windows BEFORE: the visible windows that are not in BEFORE (ids, one a line), leaving out the file picker
# (which may still be closing) and any window that is gone before its geometry was read.
new_windows() {
    local w
    for w in $(LC_ALL=C comm -13 <(printf '%s\n' "$1") <(visible_windows)); do
        geometry "$w" >/dev/null || continue
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" != Open ] || continue
        echo "$w"
    done
}

# first_lasting BEFORE [TEST]: the first new window (see new_windows) that passes TEST (a command given its id),
# when there is one, and is still shown a moment later; empty when none.
first_lasting() {
    local w
    for w in $(new_windows "$1"); do
        if [ -n "${2:-}" ] && ! "$2" "$w"; then continue; fi
        sleep 0.3
        if visible_windows | grep -qx "$w"; then
            echo "$w"
            return
        fi
    done
}

new_window() { first_lasting "$1"; }
new_window_shows() { [ -n "$(new_window "$1")" ]; }
window_id_gone() { ! visible_windows | grep -qx "$1"; }

# box_sized WINDOW: true when the window has a message box's size.
box_sized() {
    local g WIDTH HEIGHT X Y SCREEN WINDOW
    g=$(geometry "$1") || return 1
    eval "$g"
    ((WIDTH >= 150 && WIDTH <= 640 && HEIGHT >= 80 && HEIGHT <= 480))
}

# new_box BEFORE: a new window (see new_window) of a message box's size; empty when none.
new_box() { first_lasting "$1" box_sized; }
new_box_shows() { [ -n "$(new_box "$1")" ]; }

# shoot NAME: the whole screen into $SHOTS/NAME.png.
shoot() {
    mkdir -p "$SHOTS"
    ffmpeg -loglevel error -y -f x11grab -video_size "$SCREEN_SIZE" -i "$DISPLAY" -frames:v 1 "$SHOTS/$1.png"
}

# click WINDOW X Y: a left click at X Y of WINDOW.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# press NAME: clicks the named place of the main window (see AT).
press() {
    local xy=${AT[$1]:?unknown place $1}
    # shellcheck disable=SC2086
    click "$MAIN" $xy
}

# shows SIGN: true when the main window shows the named sign (see SIGN).
shows() {
    local x y test
    read -r x y test <<<"${SIGN[$1]:?unknown sign $1}"
    # shellcheck disable=SC2046
    "$test" $(pixel "$MAIN" "$x" "$y")
}

# answer_box WINDOW: presses the button of a one-button message box (OK), centred at its foot; fails when the
# window is gone.
answer_box() {
    local g WIDTH HEIGHT X Y SCREEN WINDOW
    g=$(geometry "$1") || return 1
    eval "$g"
    click "$1" $((WIDTH / 2)) $((HEIGHT - 25))
}

# take_box BEFORE SECONDS SHOT: waits up to SECONDS for a one-button message box that was not in BEFORE (ids,
# one a line) and stays shown; takes the screenshot SHOT and presses its OK.
take_box() {
    local box
    wait_until "$2" new_box_shows "$1" || fail "no message box showed ($3)"
    box=$(new_box "$1")
    [ -n "$box" ] || fail "the message box went before it was answered ($3)"
    shoot "$3"
    answer_box "$box" || fail "the message box went before it was answered ($3)"
    wait_until 10 window_id_gone "$box" || fail "the message box did not close when answered ($3)"
}

# type_in_picker TEXT [TITLE]: waits for the file picker (the window titled TITLE, "Open" when not given), sets
# PICKER to it and types TEXT into its name field.
type_in_picker() {
    local title=${2:-Open}
    wait_until 10 window_shows "$title" || fail "no file picker opened"
    PICKER=$(window_named "$title")
    xdotool mousemove --window "$PICKER" 300 150
    xdotool windowfocus --sync "$PICKER"
    xdotool type --delay 5 "$1"
}

# choose_file PATH: in the open file picker, types PATH and opens it.
choose_file() {
    type_in_picker "$1"
    # The first Enter may only close the completion list under the name field.
    xdotool key Return
    wait_until 2 window_gone Open || xdotool key Return
    wait_until 10 window_gone Open || fail "the file picker did not take $1"
}

# add_pc_video FILE WHAT: on the VIDEO page, adds FILE through ADD MEDIA as the first row and selects it, so that
# TO Wii is available; WHAT names it in a failure.
add_pc_video() {
    press add_media
    choose_file "$1"
    wait_until 15 shows pc_row_1_shows || fail "$2 did not join the PC list"
    press pc_row_1
    wait_until 5 shows pc_row_1_selected || fail "$2's row is not selected"
    wait_until 5 shows to_wii_enabled || fail "TO Wii did not become available"
}

# only_pc_video FILE WHAT: on the VIDEO page, takes the first PC row off the list and adds FILE (add_pc_video), so
# it is the list's only row.
only_pc_video() {
    press pc_row_1
    wait_until 5 shows pc_row_1_selected || fail "the clip's row is not selected"
    press remove
    wait_until 5 shows pc_list_empty || fail "REMOVE left the PC list as it was"
    add_pc_video "$1" "$2"
}

# card_holds NAME...: true when the card holds exactly these names (temporary files count).
card_holds() {
    local want have
    want=$(printf '%s\n' "$@" | sort)
    have=$(ls -A "$CARD" | sort)
    [ "$want" = "$have" ]
}

# probe FILE ENTRIES: one ffprobe value ("stream=codec_name", "format=duration", ...), first stream.
probe() {
    ffprobe -v error -select_streams v:0 -show_entries "$2" -of default=nokey=1:noprint_wrappers=1 "$1" | head -n 1
}

# make_clip PATH SECONDS: a small video with sound.
make_clip() {
    ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=10:duration=$2" \
        -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=$2" -ac 1 "$1"
}

e2e_setup() {
    PROGRAM=$1
    SHOTS=$2
    WORK=$(mktemp -d /tmp/zv-e2e.XXXXXX)
    CARD=$WORK/card
    SCREEN_SIZE=1280x1024
    mkdir -p "$CARD" "$WORK/home/.local/share/Orvanta/Zelvora" "$WORK/home/.config" "$WORK/home/.cache" \
        "$WORK/runtime"
    chmod 700 "$WORK/runtime"
    # The card on D, the default card letter, as the README says.
    printf 'D\tcard\t%s\n' "$CARD" >"$WORK/home/.local/share/Orvanta/Zelvora/drives.txt"

    # A bare X server on a free display: no window manager. It never resets: a server resets when its last
    # client goes, and a program started again at that moment could not connect.
    local displayfile=$WORK/display
    Xvfb -displayfd 4 -screen 0 "${SCREEN_SIZE}x24" -nolisten tcp -noreset 4>"$displayfile" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_until 20 test -s "$displayfile" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$displayfile")"

    # The program as `make run` starts it, in a clean environment of its own.
    env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" \
        XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
        XDG_CACHE_HOME="$WORK/home/.cache" LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zv-e2e-bus \
        "$PROGRAM" >"$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_until 30 window_shows Zelvora || fail "the main window did not show"
    MAIN=$(window_named Zelvora)
    # With no update server set up (the default), a first run asks nothing about new versions.
    local WIDTH HEIGHT X Y SCREEN WINDOW
    first_question() { xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -vx "$MAIN" | while read -r w; do
        g=$(geometry "$w") || continue
        eval "$g"
        if ((WIDTH < 1000)); then echo "$w"; break; fi; done; }
    first_question_shows() { [ -n "$(first_question)" ]; }
    if wait_until 2 first_question_shows; then fail "a first run without an update server asked a question"; fi
}

e2e_teardown() {
    local pid
    for pid in "$PROGRAM_PID" "$XVFB_PID"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    # A step that failed may leave the card locked against changes.
    if [ -n "${CARD:-}" ]; then chattr -i "$CARD" 2>/dev/null || true; fi
    if [ -n "${WORK:-}" ]; then rm -rf "$WORK"; fi
}

# pixel WINDOW X Y: the colour at X Y of WINDOW as "R G B" (0-255).
pixel() {
    local x y g WIDTH HEIGHT X Y SCREEN WINDOW
    g=$(geometry "$1") || fail "window $1 is gone"
    eval "$g"
    x=$((X + $2))
    y=$((Y + $3))
    ffmpeg -loglevel error -f x11grab -video_size 1x1 -i "$DISPLAY+$x,$y" -frames:v 1 -f rawvideo -pix_fmt rgb24 - |
        od -An -tu1 | xargs
}

# e2e_restart_program VAR=VALUE...: ends the program and starts it again the way e2e_setup does, with these
# variables added to its environment (a user who sets them before starting it).
e2e_restart_program() {
    kill "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || true
    wait_until 10 window_gone Zelvora || fail "the program did not end"
    env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" \
        XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
        XDG_CACHE_HOME="$WORK/home/.cache" LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zv-e2e-bus "$@" \
        "$PROGRAM" >>"$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_until 30 window_shows Zelvora || fail "the main window did not show again"
    MAIN=$(window_named Zelvora)
}

# make_cd_image FOLDER NAME HZ...: FOLDER/NAME.cue and NAME.bin, an audio CD of one 2-second tone track per HZ.
make_cd_image() {
    local dir=$1 name=$2 hz n=0
    shift 2
    mkdir -p "$dir"
    : >"$dir/$name.bin"
    printf 'FILE "%s.bin" BINARY\n' "$name" >"$dir/$name.cue"
    for hz in "$@"; do
        n=$((n + 1))
        ffmpeg -loglevel error -f lavfi -i "sine=frequency=$hz:sample_rate=44100:duration=2" -ac 2 -f s16le - \
            >>"$dir/$name.bin"
        printf '  TRACK %02d AUDIO\n    INDEX 01 00:%02d:00\n' "$n" $(((n - 1) * 2)) >>"$dir/$name.cue"
    done
}

# The podcasts page.
AT[podcasts_tab]="471 70"        # PODCASTS tab
AT[add_rss]="136 500"            # ADD RSS below the feed list
AT[feed_row_1_action]="197 265"  # the first button of the first feed row
