# The DVD tab: a DVD folder chosen with the "..." button lists its two titles with the longest checked; the
# copy arrow asks for the video's name and puts the title on the card as an MJPEG AVI with its thumbnail.
dvd_tab_at="62 68"
dvd_browse_at="34 122"
dvd_arrow_at="379 152"
dvd_first_check_at="28 154"  # the check box of the first title
video_tab_at="144 68"

mkdir -p "$WORK/dvdsrc"
for t in 1:8 2:3; do
    ffmpeg -loglevel error -y -f lavfi -i "testsrc=duration=${t#*:}:size=720x576:rate=25" \
        -f lavfi -i "sine=duration=${t#*:}" -target pal-dvd "$WORK/dvdsrc/t${t%%:*}.mpg"
    VIDEO_FORMAT=PAL dvdauthor -o "$WORK/dvd" -t "$WORK/dvdsrc/t${t%%:*}.mpg" >/dev/null 2>&1 ||
        fail "dvdauthor could not author title ${t%%:*}"
done
VIDEO_FORMAT=PAL dvdauthor -o "$WORK/dvd" -T >/dev/null 2>&1 || fail "dvdauthor could not write the menu IFO"

# shellcheck disable=SC2086
click "$MAIN" $dvd_tab_at
# shellcheck disable=SC2086
click "$MAIN" $dvd_browse_at
picker_title="Select the folder containing the DVD VOB files, or the DVD drive."
type_in_picker "$WORK/dvd" "$picker_title"
xdotool key Return
wait_until 10 window_gone "$picker_title" || fail "the folder picker did not take $WORK/dvd"
first_checked() { blue $(pixel "$MAIN" $dvd_first_check_at); }
wait_until 10 first_checked || fail "the longest title is not listed and checked"
shoot e2e_dvd_titles

before=$(visible_windows)
# shellcheck disable=SC2086
click "$MAIN" $dvd_arrow_at
wait_until 10 new_window_shows "$before" || fail "no name prompt for the DVD video"
prompt=$(new_window "$before")
xdotool type --delay 5 "Holiday"
g=$(place_of "$prompt" "the name prompt")
eval "$g"
click "$prompt" $((WIDTH / 2 - 48)) $((HEIGHT - 22))
wait_until 10 window_id_gone "$prompt" || fail "the name prompt did not close"

wait_until 120 test -f "$CARD/Holiday.thm" || fail "the card holds: $(ls -A "$CARD" | tr '\n' '|')"
temp="$WORK/home/.local/share/Orvanta/Zelvora/Temp"
wait_until 30 test ! -e "$temp" || fail "the DVD job's work folder stayed"
shoot e2e_dvd_done
[ "$(probe "$CARD/Holiday.avi" stream=codec_name)" = mjpeg ] || fail "the DVD video is not MJPEG"
duration=$(ffprobe -v error -show_entries format=duration -of default=nokey=1:noprint_wrappers=1 "$CARD/Holiday.avi")
awk -v d="$duration" 'BEGIN { exit !(d > 7.5 && d < 8.5) }' || fail "the DVD video lasts $duration s, not 8"
# shellcheck disable=SC2086
click "$MAIN" $video_tab_at
