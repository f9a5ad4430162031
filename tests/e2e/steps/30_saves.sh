# A console save on the card is backed up to the PC: SAVES - Wii lists it, TO PC packs it and the details
# editor names the ".wii" file; SAVES - PC then lists it. The card save stays as it was. A program killed
# (SIGKILL) while the details editor is open, and a Cancel there, leave nothing in the PC saves folder.
# EDIT then OK without typing leaves every file of a folder save with an accented title and of the backup
# as they were.
AT[saves_wii_tab]="636 68"
AT[saves_pc_tab]="554 68"
AT[saves_row_1]="500 180"
AT[saves_edit]="218 500"  # EDIT below the PC saves list
SIGN[saves_row_1_shows]="100 190 blue"     # the card picture of the first saves row
SIGN[saves_row_1_selected]="600 190 blue"  # the marked row's background
save_dir=$CARD/private/wii/title/RSPE
mkdir -p "$save_dir"
# data.bin with the game's code where the console keeps it.
head -c 61732 /dev/zero | tr '\0' 'c' >"$save_dir/data.bin"
printf 'RSPE\0' >>"$save_dir/data.bin"
head -c 3000 /dev/zero >>"$save_dir/data.bin"
pc_saves=$WORK/home/Documents/WiiSaves

# open_backup_details: SAVES - Wii, the card save marked, TO PC; `details` is the editor that opens.
open_backup_details() {
    press saves_wii_tab
    wait_until 15 shows saves_row_1_shows || fail "SAVES - Wii does not list the card's save"
    press saves_row_1
    wait_until 5 shows saves_row_1_selected || fail "the save's row is not marked"
    press remove
    wait_until 15 window_shows "Save details" || fail "the details editor did not open"
    details=$(window_named "Save details")
}
pc_saves_empty() { [ -z "$(ls -A "$pc_saves" 2>/dev/null)" ]; }

open_backup_details
shoot e2e_saves_card
pc_saves_empty || fail "with the details editor open the PC saves folder holds: $(ls -A "$pc_saves" | tr '\n' '|')"
kill -KILL "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
e2e_restart_program
press saves_pc_tab
if wait_until 3 shows saves_row_1_shows; then fail "SAVES - PC lists a row after the killed backup"; fi
pc_saves_empty || fail "the killed backup left: $(ls -A "$pc_saves" | tr '\n' '|')"

open_backup_details
click "$details" 246 432
wait_until 10 window_gone "Save details" || fail "the details editor did not close on Cancel"
sleep 1
pc_saves_empty || fail "Cancel left: $(ls -A "$pc_saves" | tr '\n' '|')"

open_backup_details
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

# A folder save whose handheld title holds accents: SAVES - PC shows it first (sorted by game), EDIT opens its
# details, OK without typing changes no file.
racer=$pc_saves/RACER
mkdir -p "$racer"
head -c 5000 /dev/zero >"$racer/PARAM.SFO"
printf 'ULUS10041' | dd of="$racer/PARAM.SFO" bs=1 seek=1296 conv=notrunc status=none
printf 'Made-up Racer: \xc3\x89dition Sp\xc3\xa9ciale' | dd of="$racer/PARAM.SFO" bs=1 seek=4784 conv=notrunc status=none
printf 'png' >"$racer/ICON0.PNG"
head -c 3000 /dev/urandom >"$racer/DATA.BIN"
sums=$(cd "$pc_saves" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum)
# F5 lists the PC saves again.
xdotool windowfocus --sync "$MAIN" 2>/dev/null || true
xdotool key --window "$MAIN" F5
sleep 2
wait_until 15 shows saves_row_1_shows || fail "SAVES - PC does not list the folder save"
press saves_row_1
wait_until 5 shows saves_row_1_selected || fail "the folder save's row is not marked"
press saves_edit
wait_until 15 window_shows "Save details" || fail "EDIT did not open the details editor"
shoot e2e_saves_edit_accents
click "$(window_named "Save details")" 116 432
wait_until 10 window_gone "Save details" || fail "the details editor did not close on OK"
sleep 2
[ "$(cd "$pc_saves" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum)" = "$sums" ] ||
    fail "EDIT then OK changed the PC saves: $(cd "$pc_saves" && find . -type f | tr '\n' '|')"
shoot e2e_saves_pc_edited
