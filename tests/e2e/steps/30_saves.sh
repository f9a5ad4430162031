# A console save on the card is backed up to the PC: SAVES - Wii lists it, TO PC packs it and the details
# editor names the ".wii" file; SAVES - PC then lists it. The card save stays as it was.
AT[saves_wii_tab]="636 68"
AT[saves_pc_tab]="554 68"
AT[saves_row_1]="500 180"
SIGN[saves_row_1_shows]="100 190 blue"     # the card picture of the first saves row
SIGN[saves_row_1_selected]="600 190 blue"  # the marked row's background
save_dir=$CARD/private/wii/title/RSPE
mkdir -p "$save_dir"
# data.bin with the game's code where the console keeps it.
head -c 61732 /dev/zero | tr '\0' 'c' >"$save_dir/data.bin"
printf 'RSPE\0' >>"$save_dir/data.bin"
head -c 3000 /dev/zero >>"$save_dir/data.bin"
pc_saves=$WORK/home/Documents/WiiSaves

press saves_wii_tab
wait_until 15 shows saves_row_1_shows || fail "SAVES - Wii does not list the card's save"
shoot e2e_saves_card
press saves_row_1
wait_until 5 shows saves_row_1_selected || fail "the save's row is not marked"
press remove
wait_until 15 window_shows "Save details" || fail "the details editor did not open"
details=$(window_named "Save details")
xdotool windowfocus --sync "$details" 2>/dev/null || true
# The save name field has the focus.
xdotool type --window "$details" --delay 5 "Bowling"
shoot e2e_saves_details
click "$details" 116 432
wait_until 10 window_gone "Save details" || fail "the details editor did not close on OK"
wait_until 10 test -f "$pc_saves/Wii Sports - Bowling (2D2) - RSPE.wii" ||
    fail "the PC saves folder holds: $(ls -A "$pc_saves" 2>/dev/null | tr '\n' '|')"
[ "$(head -c 14 "$pc_saves/Wii Sports - Bowling (2D2) - RSPE.wii" | tail -c 10)" = DAVIRIZ001 ] ||
    fail "the backup is no save container"
[ "$(stat -c %s "$save_dir/data.bin")" = 64737 ] || fail "the card save changed"
press saves_pc_tab
wait_until 15 shows saves_row_1_shows || fail "SAVES - PC does not list the backup"
shoot e2e_saves_pc
