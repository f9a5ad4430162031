# CANCEL during a long conversion: the status strip shows "Cancelled" at once (its grey text, the job's bar
# gone) and still 1.5 s later; then it goes, and nothing reached the card.
AT[cancel]="38 552" # CANCEL at the left end of the status strip

# strip_pixels: in the middle of the status strip, the count of dark grey text pixels and of the progress
# bar's blue-grey track pixels.
strip_pixels() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$MAIN")"
    # No probing: one frame, grabbed at once.
    ffmpeg -loglevel error -probesize 32 -analyzeduration 0 -fpsprobesize 0 -f x11grab -framerate 1000 \
        -video_size 200x20 -i "$DISPLAY+$((X + 290)),$((Y + 543))" -frames:v 1 -f rawvideo -pix_fmt rgb24 - |
        od -An -v -tu1 -w3 |
        awk '{ if ($1 < 130 && $2 < 130 && $3 < 130 && $1 - $3 < 25 && $3 - $1 < 25) g++
               if ($3 > $1 + 12 && $1 < 190) t++ } END { print g + 0, t + 0 }'
}
strip_shows_bar() { local g t; read -r g t <<<"$(strip_pixels)"; ((t > 1000)); }
strip_shows_cancelled() { local g t; read -r g t <<<"$(strip_pixels)"; ((g > 40 && t == 0)); }
strip_is_empty() { local g t; read -r g t <<<"$(strip_pixels)"; ((g == 0 && t == 0)); }

# Ten minutes of 640 x 480: its conversion runs long enough to be cancelled.
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=640x480:rate=25:duration=10" \
    -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=10" -ac 1 "$WORK/ten.avi"
ffmpeg -loglevel error -y -stream_loop 59 -i "$WORK/ten.avi" -c copy "$WORK/long.avi"

# The long clip alone on the PC list (the next step removes it again).
only_pc_video "$WORK/long.avi" "the long clip"
card_before=$(ls -A "$CARD" | sort)
press to_wii
wait_until 30 strip_shows_bar || fail "the conversion's progress bar did not show"
shoot e2e_converting_long
press cancel
pressed=$EPOCHREALTIME
wait_until 2 strip_shows_cancelled || fail "CANCEL did not show \"Cancelled\" in the status strip"
# Its time is 3 s: still there 1.5 s after the press.
sleep "$(awk -v a="$pressed" -v b="$EPOCHREALTIME" 'BEGIN { d = 1.5 - (b - a); print (d > 0 ? d : 0) }')"
strip_shows_cancelled || fail "\"Cancelled\" went before its time"
shoot e2e_cancelled
wait_until 10 shows add_media_enabled || fail "the cancelled job did not end"
wait_until 5 strip_is_empty || fail "\"Cancelled\" did not go"
[ "$(ls -A "$CARD" | sort)" = "$card_before" ] || fail "the cancelled job changed the card: $(ls -A "$CARD" | tr '\n' '|')"
