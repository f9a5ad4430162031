# Folder groups on the card, on the AUDIO page: FOLDER makes one from a typed name; the card list's right-click
# menu renames it; a double click opens it; a song copied meanwhile lands in it; UP leaves it; DELETE removes it
# and the song with it after the question.
AT[audio_tab]="308 68"
AT[video_tab]="144 68"
AT[folder]="646 497"     # FOLDER under the card list
AT[card_row_1]="590 160" # first row of the card list
AT[up_level]="700 122"   # the up-level arrow above the card list
AT[copy_arrow]="373 150" # the arrow between the lists
AT[delete]="483 497"     # DELETE under the card list

# prompt_type TEXT: in the text prompt that shows now, replaces the text with TEXT and presses Enter.
prompt_type() {
    local before=$1 prompt
    wait_until 10 new_window_shows "$before" || fail "no name prompt showed"
    prompt=$(new_window "$before")
    xdotool windowfocus --sync "$prompt" 2>/dev/null || true
    xdotool key --window "$prompt" ctrl+a
    xdotool type --window "$prompt" --delay 5 "$2"
    xdotool key --window "$prompt" Return
    wait_until 10 window_id_gone "$prompt" || fail "the name prompt did not close"
}

# make_group TYPED MADE: FOLDER with TYPED entered in its name prompt; MADE is the group it must make on the card.
make_group() {
    local before
    before=$(visible_windows)
    press folder
    prompt_type "$before" "$1"
    wait_until 10 test -d "$CARD/$2" || fail "FOLDER made no group: $(ls -A "$CARD" | tr '\n' '|')"
}

ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=1" "$WORK/song.mp3" 2>/dev/null ||
    printf 'ID3 not really a song' >"$WORK/song.mp3"

press audio_tab
sleep 1
make_group "Mix" "Mix"
sleep 0.5
shoot e2e_group_made

# Rename through the menu of the group's row: Open, Rename, Delete, New Group Folder.
xdotool mousemove --window "$MAIN" ${AT[card_row_1]} click 3
sleep 0.5
shoot e2e_group_menu
# The menu opens at the pointer; its second item is Rename.
before=$(visible_windows)
xdotool mousemove_relative 60 32 click 1
prompt_type "$before" "Party"
wait_until 10 test -d "$CARD/Party" || fail "the menu's Rename did not rename the group: $(ls -A "$CARD" | tr '\n' '|')"
[ ! -e "$CARD/Mix" ] || fail "the old group name is still on the card"

# Open it, then copy a song while it is open.
sleep 0.5
xdotool mousemove --window "$MAIN" ${AT[card_row_1]} click --repeat 2 --delay 80 1
sleep 0.5
press add_media
choose_file "$WORK/song.mp3"
sleep 1
press pc_row_1
sleep 0.5
press copy_arrow
wait_until 30 test -f "$CARD/Party/song.mp3" ||
    fail "the song did not land in the open group: $(cd "$CARD" && find . | tr '\n' '|')"
[ ! -e "$CARD/song.mp3" ] || fail "the song landed at the card's top"
sleep 1
shoot e2e_group_open

# Up a level, then delete the group: it holds the song, so the program asks first (Yes).
press up_level
sleep 0.5
press card_row_1
sleep 0.3
before=$(visible_windows)
press delete
wait_until 10 new_window_shows "$before" || fail "deleting a full group asked nothing"
box=$(new_window "$before")
shoot e2e_group_delete_question
g=$(place_of "$box" "the delete question")
eval "$g"
click "$box" 133 $((HEIGHT - 26))
wait_until 10 test ! -e "$CARD/Party" || fail "the group was not deleted"
[ -f "$CARD/clip Wii.avi" ] || fail "deleting the group touched other files"
shoot e2e_group_deleted

# Back to the VIDEO page, where the next steps begin.
press video_tab
sleep 1
