# OPTIONS: the account page takes a user name and a region; OK stores them in ZVR.CFG, and the dialog shows
# them again when it opens the next time.
AT[options]="642 17" # OPTIONS in the title bar
# Places in the options dialog (x y from its top left).
declare -A OPT=([account]="158 58" [user]="190 112" [europe]="106 280" [ok]="170 450" [cancel]="253 450")
opt_click() {
    local xy=${OPT[$2]:?unknown place $2}
    # shellcheck disable=SC2086
    click "$1" $xy
}
# dark_in WINDOW X Y W H: true when the area holds a dark pixel (text).
dark_in() {
    local g WIDTH HEIGHT X Y SCREEN WINDOW
    g=$(place_of "$1" "the window")
    eval "$g"
    ffmpeg -loglevel error -f x11grab -video_size "$4x$5" -i "$DISPLAY+$((X + $2)),$((Y + $3))" -frames:v 1 \
        -f rawvideo -pix_fmt gray - | od -An -tu1 -v | tr -s ' ' '\n' | awk '$1 != "" && $1 < 90 {f=1} END {exit !f}'
}
open_options() {
    press options
    wait_until 10 window_shows Options || fail "OPTIONS did not open the options dialog"
    OPTIONS=$(window_named Options)
    opt_click "$OPTIONS" account
    sleep 0.3
}
config=$WORK/home/.local/share/Orvanta/Zelvora/ZVR.CFG

open_options
dark_in "$OPTIONS" 150 104 80 16 && fail "the user name field is not empty at first"
opt_click "$OPTIONS" user
xdotool windowfocus --sync "$OPTIONS"
xdotool type --delay 5 "e2e-user"
opt_click "$OPTIONS" europe
wait_until 5 dark_in "$OPTIONS" 150 104 80 16 || fail "the typed user name does not show"
shoot e2e_options_account
opt_click "$OPTIONS" ok
wait_until 10 window_gone Options || fail "OK did not close the options dialog"
stored() { [ "$(dd if="$config" bs=1 skip=$((0x260)) count=9 2>/dev/null | tr -d '\0')" = "e2e-user" ]; }
wait_until 5 stored || fail "ZVR.CFG does not hold the user name"
# The region filter 0x670: Europe is 1.
[ "$(od -An -tu4 -j $((0x670)) -N4 "$config" | xargs)" = 1 ] || fail "ZVR.CFG does not hold the region"

open_options
dark_in "$OPTIONS" 150 104 80 16 || fail "the user name was not kept"
# shellcheck disable=SC2046
blue $(pixel "$OPTIONS" 101 280) || fail "the region Europe was not kept"
shoot e2e_options_reopened
opt_click "$OPTIONS" cancel
wait_until 10 window_gone Options || fail "Cancel did not close the options dialog"
