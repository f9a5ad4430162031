# A picture copied while a folder group's row is clicked (not opened) lands in that group, on the IMAGES page with
# pictures limited to 800 x 600; afterwards the group's row is selected again (copy_into_clicked_group, of the
# step before), so the next picture, copied with no new click, lands in the group too. The card's top holds
# 30,000 other files, so that a card listing is still under way when the copy ends.
AT[images_tab]="389 68"
AT[video_tab]="144 68"
AT[limit_800]="398 272"  # the third copy option: limit to 800 x 600
AT[folder]="646 497"     # FOLDER under the card list
AT[card_row_1]="590 160" # first row of the card list
AT[copy_arrow]="373 150" # the arrow between the lists
AT[pc_row_2]="150 275"   # second row of the PC list (a picture's row is 92 px high)
SIGN[card_row_1_selected]="740 150 blue"

ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=1600x1200" -frames:v 1 "$WORK/photo.png"
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=300x900" -frames:v 1 "$WORK/tall.bmp"

(cd "$CARD" && seq -w 1 30000 | sed 's/^/note /; s/$/.txt/' | xargs -d '\n' touch)

press images_tab
sleep 2
press limit_800
sleep 0.3
press add_media
choose_file "$WORK/photo.png"
sleep 1
press add_media
choose_file "$WORK/tall.bmp"
sleep 1
make_group "Rock & Roll" "Rock  Roll"
sleep 0.5
copy_into_clicked_group photo.jpg
sleep 2
shows card_row_1_selected || fail "the group's row lost its selection after the copy"
shoot e2e_group_clicked_picture

# The next picture, with no new click on the card list.
press pc_row_2
sleep 0.5
press copy_arrow
wait_until 30 test -e "$CARD/Rock  Roll/tall.jpg" -o -e "$CARD/tall.jpg" || fail "the second picture was not copied"
[ -f "$CARD/Rock  Roll/tall.jpg" ] ||
    fail "the second picture did not land in the group: $(cd "$CARD" && find . -not -name 'note *' | tr '\n' '|')"
wait_until 10 shows add_media_enabled || fail "the second copy did not end"

# The later steps find the card's top as it was.
rm -r "$CARD/Rock  Roll"
find "$CARD" -maxdepth 1 -name 'note *.txt' -delete
press video_tab
sleep 1
