# A clip chosen with ADD MEDIA and sent with TO Wii arrives on the card as an MJPEG AVI of its length, with its
# 160 x 120 thumbnail beside it.
make_clip "$WORK/clip.avi" 8
add_pc_video "$WORK/clip.avi" "the clip"
press to_wii
wait_until 90 card_holds "clip Wii.avi" "clip Wii.thm" || fail "the card holds: $(ls -A "$CARD" | tr '\n' '|')"
wait_until 30 shows add_media_enabled || fail "the transfer did not end"
shoot e2e_after_transfer

[ "$(probe "$CARD/clip Wii.avi" stream=codec_name)" = mjpeg ] || fail "the card video is not MJPEG"
[ "$(ffprobe -v error -show_entries format=format_name -of default=nokey=1:noprint_wrappers=1 \
    "$CARD/clip Wii.avi")" = avi ] || fail "the card video is no AVI"
duration=$(ffprobe -v error -show_entries format=duration -of default=nokey=1:noprint_wrappers=1 "$CARD/clip Wii.avi")
awk -v d="$duration" 'BEGIN { exit !(d > 7.5 && d < 8.5) }' || fail "the card video lasts $duration s, not 8"
[ "$(probe "$CARD/clip Wii.thm" stream=width)x$(probe "$CARD/clip Wii.thm" stream=height)" = 160x120 ] ||
    fail "the thumbnail is not 160 x 120"
