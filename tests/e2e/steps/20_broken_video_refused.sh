# A file of random bytes named .avi is refused with a message box; the card stays as it was.
head -c 300000 /dev/urandom >"$WORK/broken.avi"
card_before=$(ls -A "$CARD" | sort)
# The PC list is emptied first, so the broken file is its only row.
only_pc_video "$WORK/broken.avi" "the broken file"
windows_before=$(visible_windows)
press to_wii
take_box "$windows_before" 60 e2e_message_box
wait_until 30 shows add_media_enabled || fail "the job did not end after the box"
[ "$(ls -A "$CARD" | sort)" = "$card_before" ] || fail "the card changed: $(ls -A "$CARD" | tr '\n' '|')"
shoot e2e_after_message_box
