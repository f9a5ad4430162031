# Many small songs at once, on the AUDIO page: the file picker adds a folder's 200 songs (all of them selected
# in the picker), SELECT ALL takes every row and the copy arrow puts each song on the card, whole, with no
# temporary file left beside them. The later steps find the PC list, the card and the page as they were.
AT[audio_tab]="308 68"
AT[video_tab]="144 68"
AT[copy_arrow]="373 150"     # the arrow between the lists
AT[pc_select_all]="135 506"  # SELECT ALL below the PC list
AT[picker_row_1]="173 63"    # the first row of the file picker's list

mkdir -p "$WORK/many"
for i in $(seq -w 1 200); do head -c 16384 /dev/urandom >"$WORK/many/track $i.mp3"; done

card_before=$(ls -A "$CARD")
press audio_tab
sleep 1
press add_media
type_in_picker "$WORK/many/"
xdotool key Return
sleep 1
# The first click may only close the completion list; apart by more than a double click's time.
xdotool mousemove --window "$PICKER" ${AT[picker_row_1]} click 1
sleep 0.8
xdotool mousemove --window "$PICKER" ${AT[picker_row_1]} click 1
sleep 0.3
xdotool key ctrl+a
xdotool key Return
wait_until 10 window_gone Open || fail "the file picker did not take the folder's songs"
wait_until 30 shows add_media_enabled || fail "adding the songs did not end"
press pc_select_all
sleep 0.5
press copy_arrow
songs_on_card() { [ "$(ls -A "$CARD" | grep -c '^track [0-9]*\.mp3$')" -eq 200 ]; }
wait_until 120 songs_on_card || fail "not every song reached the card: $(ls -A "$CARD" | grep -c 'mp3$') of 200"
wait_until 30 shows add_media_enabled || fail "the copy did not end"
[ -z "$(ls -A "$CARD" | grep '^\.zv-' || true)" ] || fail "a temporary file was left on the card"
for i in 001 100 200; do
    cmp -s "$WORK/many/track $i.mp3" "$CARD/track $i.mp3" || fail "track $i.mp3 on the card differs from its source"
done
shoot e2e_many_songs_copied

press pc_select_all
sleep 0.5
press remove
wait_until 10 shows pc_list_empty || fail "REMOVE left the songs on the PC list"
# The copy took the PC list's other songs too.
ls -A "$CARD" | while read -r name; do
    grep -qxF "$name" <<<"$card_before" || rm -f "$CARD/$name"
done
press video_tab
sleep 1
