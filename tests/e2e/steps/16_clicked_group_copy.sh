# A song copied while a folder group's row is clicked (not opened) lands in that group, on the AUDIO page; the
# pointer leaves the card list on its way to the copy arrow, as a user's does. The song is the one the
# folder-groups step put on the PC list; its group-making helper is used here too.
AT[audio_tab]="308 68"
AT[video_tab]="144 68"
AT[folder]="646 497"     # FOLDER under the card list
AT[card_row_1]="590 160" # first row of the card list
AT[copy_arrow]="373 150" # the arrow between the lists
SIGN[card_row_1_selected]="740 150 blue" # the background of the first card row, right of its name

# copy_into_clicked_group NAME: clicks the first card row (the group "Rock  Roll"), the first PC row and the copy
# arrow; NAME, as the card holds it, must land in the group, and the group's row be selected again afterwards.
copy_into_clicked_group() {
    press card_row_1
    wait_until 5 shows card_row_1_selected || fail "the clicked group's row is not selected"
    press pc_row_1
    sleep 0.5
    press copy_arrow
    wait_until 30 test -f "$CARD/Rock  Roll/$1" ||
        fail "$1 did not land in the clicked group: $(cd "$CARD" && find . -not -name 'note *' | tr '\n' '|')"
    [ ! -e "$CARD/$1" ] || fail "$1 landed at the card's top"
    wait_until 10 shows add_media_enabled || fail "the copy did not end"
    wait_until 5 shows card_row_1_selected || fail "the group's row is not selected again after the copy"
}

press audio_tab
sleep 1
make_group "Rock & Roll" "Rock  Roll"
sleep 0.5
copy_into_clicked_group song.mp3
shoot e2e_group_clicked_copy

# The later steps find the card's top as it was.
rm -r "$CARD/Rock  Roll"
press video_tab
sleep 1
