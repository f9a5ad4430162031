# A card swapped while the music page is open (its folder moved away and a new, empty one made): the video
# page then lists the new card at once, not the old card's clip; the first card put back is listed again.
AT[video_tab]="144 70"
AT[music_tab]="308 70"
SIGN[card_row_1_shows]="494 190 blue"   # the thumbnail of the first row of the card list
SIGN[card_list_empty]="494 190 light"

wait_until 20 shows card_row_1_shows || fail "the card list does not show the clip"
press music_tab
sleep 1
mv "$CARD" "$WORK/first card"
mkdir "$CARD"
# The card watcher looks every 2 seconds; the window's timer then lists the card anew.
sleep 6
press video_tab
wait_until 2 shows card_list_empty || fail "the video page still lists the old card's clip"
shoot e2e_card_swapped
rmdir "$CARD"
mv "$WORK/first card" "$CARD"
wait_until 20 shows card_row_1_shows || fail "the card put back is not listed again"
