# An audio CD without a drive: a .cue/.bin image listed as drive Y in drives.txt, as the README says. The program
# is started again with ZELVORA_CDDB_SITE naming a loopback CD database (never the public one). The CD page
# reads the image and looks it up; TO PC and TO SD rip both tracks to named, tagged MP3 files. A second image on Z
# makes two drives: the "..." chooser shows as the page opens and reads the other disc.
AT[rip_cd]="226 69"   # the RIP CD tab
AT[to_sd]="219 500"   # TO SD under the track list
AT[to_pc]="301 500"   # TO PC under the track list
SIGN[cd_row_1_shows]="28 154 blue"    # the check box of the first track row
SIGN[cd_to_sd_enabled]="206 508 dark" # the T of the TO SD label: tracks checked, no rip running
SIGN[cd_row_3_shows]="28 344 blue"    # the check box of the third track row
AT[cd_chooser]="28 119"               # the "..." chooser above the track list

# The dark pixels of the "..." dots (none while the chooser is hidden).
chooser_dots() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$MAIN")"
    ffmpeg -loglevel error -f x11grab -video_size 20x8 -i "$DISPLAY+$((X + 18)),$((Y + 117))" -frames:v 1 \
        -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 |
        awk '$1 < 100 && $2 < 100 && $3 < 100 { n++ } END { print n + 0 }'
}
chooser_shows() { (($(chooser_dots) >= 4)); }

cddb_server="$(dirname "$PROGRAM")/cddb_test_server"
[ -x "$cddb_server" ] || fail "cddb_test_server is not built beside the program"
# The server ends when this shell closes its input.
exec {cddb_in}> >("$cddb_server" >"$WORK/cddb_site")
wait_until 10 test -s "$WORK/cddb_site" || fail "the CD database did not start"
make_cd_image "$WORK/cd" disc 330 660
printf 'Y\timage\t%s\n' "$WORK/cd/disc.cue" >>"$WORK/home/.local/share/Orvanta/Zelvora/drives.txt"
make_cd_image "$WORK/cd" other 330 440 550
printf 'Z\timage\t%s\n' "$WORK/cd/other.cue" >>"$WORK/home/.local/share/Orvanta/Zelvora/drives.txt"
e2e_restart_program ZELVORA_CDDB_SITE="$(head -n 1 "$WORK/cddb_site")"

press rip_cd
# Before the disc is read (on the fifth tick): the chooser is there for the second drive.
wait_until 1 chooser_shows || fail "the \"...\" chooser did not show as the CD page opened with two images"
wait_until 20 shows cd_row_1_shows || fail "the CD page did not list the image's tracks"
wait_until 10 shows cd_to_sd_enabled || fail "TO SD did not become available"
shoot e2e_cd_tab

album="Zelvora Tones - Test Pressing"
music="$WORK/home/Music/$album"
mp3s_in() { [ "$(ls -A "$1" 2>/dev/null | sort | tr '\n' '|')" = "$album - 01 - Low Tone.MP3|$album - 02 - High Tone.MP3|" ]; }
press to_pc
wait_until 30 mp3s_in "$music" || fail "TO PC did not write the two named MP3 files: $(ls -A "$music" 2>&1)"
wait_until 30 shows cd_to_sd_enabled || fail "the rip to the PC did not end"
for f in "$music"/*.MP3; do
    length=$(ffprobe -v error -show_entries format=duration -of default=nokey=1:noprint_wrappers=1 "$f")
    awk -v l="$length" 'BEGIN { exit !(l > 1.9 && l < 2.15) }' || fail "$f lasts $length s, not 2"
    [ "$(tail -c 128 "$f" | head -c 3)" = "TAG" ] || fail "$f has no ID3v1 tag"
done

press to_sd
wait_until 30 mp3s_in "$CARD/$album" || fail "TO SD did not write the two MP3 files: $(ls -AR "$CARD" 2>&1)"
wait_until 30 shows cd_to_sd_enabled || fail "the rip to the card did not end"
shoot e2e_cd_ripped

# "..." lists Y and Z; Z, the second row, is read and looked up: three tracks.
before=$(visible_windows)
press cd_chooser
wait_until 5 new_window_shows "$before" || fail "\"...\" opened no chooser"
chooser=$(new_window "$before")
eval "$(place_of "$chooser" "the chooser")"
click "$chooser" $((WIDTH / 2)) $((3 + 3 * (HEIGHT - 10) / 4))
wait_until 30 shows cd_row_3_shows || fail "the chooser did not read the second image"
shoot e2e_cd_second_drive
exec {cddb_in}>&-
