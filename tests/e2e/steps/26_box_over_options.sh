# A worker's message box due while OPTIONS is pressed: a clip converted for a card that takes no new files, and
# OPTIONS pressed at once. The running transfer holds OPTIONS back; the failed copy's box maps on top and takes
# Escape (a box that asks stays) and a click; so does the offer to keep the clip. Once the job has ended,
# OPTIONS opens and takes a click and Escape (its saves-folder chooser), and both windows close.
AT[options]="642 17" # OPTIONS in the title bar
if chattr +i "$CARD" 2>/dev/null; then
    chattr -i "$CARD"
    make_clip "$WORK/while_options.avi" 20
    only_pc_video "$WORK/while_options.avi" "the clip for the box and OPTIONS"
    chattr +i "$CARD"
    windows_before=$(visible_windows)
    press to_wii
    press options
    mapped() { visible_windows | grep -qx "$1"; }
    worker_box() { first_lasting "$windows_before" box_sized; }
    worker_box_shows() { [ -n "$(worker_box)" ]; }
    wait_until 60 worker_box_shows || fail "the failed copy's box did not show"
    box=$(worker_box)
    window_gone Options || fail "OPTIONS opened while the transfer ran"
    shoot e2e_box_with_options_pressed
    xdotool windowfocus --sync "$box" || fail "the failed copy's box cannot take the keyboard"
    xdotool key Escape
    sleep 0.5
    mapped "$box" || fail "Escape closed a box that must be answered"
    answer_box "$box" || fail "the failed copy's box went before it was answered"
    wait_until 10 window_id_gone "$box" || fail "the failed copy's box did not take a click"
    # The offer to keep the converted clip: No, the right-hand of its two buttons.
    wait_until 30 worker_box_shows || fail "the offer to keep the converted clip did not show"
    offer=$(worker_box)
    eval "$(place_of "$offer" "the offer to keep the clip")"
    click "$offer" 244 $((HEIGHT - 25))
    wait_until 10 window_id_gone "$offer" || fail "the offer to keep the clip did not take a click"
    wait_until 60 shows add_media_enabled || fail "the transfer did not end"
    chattr -i "$CARD"
    window_gone Options || fail "OPTIONS opened from a click made while the transfer ran"
    press options
    wait_until 10 window_shows Options || fail "OPTIONS did not open after the box"
    OPTIONS=$(window_named Options)
    opt_before=$(visible_windows)
    click "$OPTIONS" 158 58
    xdotool windowfocus --sync "$OPTIONS"
    xdotool key Escape
    chooser_shows() { [ -n "$(first_lasting "$opt_before")" ]; }
    wait_until 10 chooser_shows || fail "OPTIONS did not take Escape"
    chooser=$(first_lasting "$opt_before")
    shoot e2e_options_after_box
    xdotool windowfocus --sync "$chooser"
    xdotool key Escape
    wait_until 10 window_id_gone "$chooser" || fail "the saves-folder chooser did not close"
    mapped "$OPTIONS" || fail "OPTIONS went with its chooser"
    click "$OPTIONS" 253 450
    wait_until 10 window_gone Options || fail "Cancel did not close OPTIONS"
else
    echo "e2e: this file system cannot lock the card folder; the box and OPTIONS step is left out"
fi
