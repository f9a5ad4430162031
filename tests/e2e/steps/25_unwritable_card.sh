# A card folder that cannot be written refuses a song with one message that names it and says why, and no
# second message follows. Tests run as root, whom file modes do not stop: the card folder gets the immutable
# flag (chattr +i), which refuses every new file to root as well. A file the AUDIO page does not take is named
# in a box with the reason.
AT[music_tab]="308 70"        # AUDIO tab
AT[copy_to_card]="373 150"    # the arrow beside the PC list (music page)
SIGN[music_row_1_selected]="250 150 blue"

press music_tab
head -c 20000 /dev/urandom >"$WORK/song.wav"
windows_before=$(visible_windows)
press add_media
choose_file "$WORK/song.wav"
take_box "$windows_before" 10 e2e_not_added_box

ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=2" "$WORK/ro2.mp3"
press add_media
choose_file "$WORK/ro2.mp3"
# The add runs as a job that fills the list again when it ends, which may take a click made before it away.
wait_until 15 shows add_media_enabled || fail "adding the song did not end"
row_taken() {
    press pc_row_1
    wait_until 2 shows music_row_1_selected
}
wait_until 10 row_taken || fail "the song's row is not selected"
if chattr +i "$CARD" 2>/dev/null; then
    windows_before=$(visible_windows)
    press copy_to_card
    take_box "$windows_before" 30 e2e_unwritable_card
    # One failure, one message: nothing more shows.
    if wait_until 5 new_window_shows "$windows_before"; then
        shoot e2e_unwritable_card_second
        fail "a second box followed the one failure"
    fi
    chattr -i "$CARD"
    [ -z "$(ls -A "$CARD" | grep -v '^clip Wii\.' || true)" ] || fail "the card changed: $(ls -A "$CARD" | tr '\n' '|')"
else
    echo "e2e: this file system cannot lock the card folder; the unwritable-card case is left out"
fi

# Back to the VIDEO page, where the next steps begin.
AT[video_tab]="144 68"
press video_tab
sleep 1
