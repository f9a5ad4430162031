# A file of random bytes named .avi is refused with a message box; the card stays as it was.
head -c 300000 /dev/urandom >"$WORK/broken.avi"
card_before=$(ls -A "$CARD" | sort)
# The PC list is emptied first, so the broken file is its only row.
press pc_row_1
wait_until 5 shows pc_row_1_selected || fail "the clip's row is not selected"
press remove
wait_until 5 shows pc_list_empty || fail "REMOVE left the PC list as it was"

press add_media
choose_file "$WORK/broken.avi"
wait_until 15 shows pc_row_1_shows || fail "the broken file did not join the PC list"
press pc_row_1
wait_until 5 shows pc_row_1_selected || fail "the broken file's row is not selected"
wait_until 5 shows to_wii_enabled || fail "TO Wii did not become available"
windows_before=$(visible_windows)
press to_wii
take_box "$windows_before" 60 e2e_message_box
wait_until 30 shows add_media_enabled || fail "the job did not end after the box"
[ "$(ls -A "$CARD" | sort)" = "$card_before" ] || fail "the card changed: $(ls -A "$CARD" | tr '\n' '|')"
shoot e2e_after_message_box
