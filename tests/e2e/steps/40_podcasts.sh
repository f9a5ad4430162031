# A podcast feed subscribed with ADD RSS on the podcasts page: its newest episode downloads by itself, and
# COPY TO SD puts it on the card unchanged. The feed carries the self-closing atom:link and podcast:transcript
# tags that real feeds put before the title, the items and the enclosures.
mkdir -p "$WORK/pod"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=2" -c:a libmp3lame \
    "$WORK/pod/tone.mp3"
cat >"$WORK/pod/feed.xml" <<FEED
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"><channel>
<atom:link href="@BASE@/feed.xml" rel="self" type="application/rss+xml"/>
<title>Loopback Radio</title><link>@BASE@/</link>
<description><![CDATA[A <b>test</b> show about tones.]]></description>
<itunes:author>Zelvora Test Crew</itunes:author><language>en-gb</language><itunes:category text="Technology"/>
<atom:link rel="payment" href="@BASE@/support"/>
<item><title>Episode One: It&#8217;s a tone</title><pubDate>Mon, 01 Jan 2007 10:00:00 GMT</pubDate>
<podcast:transcript url="@BASE@/tone.vtt" type="text/vtt"/>
<enclosure url="@BASE@/tone.mp3" length="$(stat -c %s "$WORK/pod/tone.mp3")" type="audio/mpeg"/></item>
</channel></rss>
FEED
"$(dirname "$PROGRAM")/zv_folder_server" "$WORK/pod" >"$WORK/pod.port" &
POD_SERVER=$!
wait_until 10 test -s "$WORK/pod.port" || fail "the podcast server did not start"
feed="http://127.0.0.1:$(head -n 1 "$WORK/pod.port")/feed.xml"
episode="$WORK/home/Documents/Audio Podcast/Episode One_ It___s a tone.mp3"

press podcasts_tab
windows_before=$(visible_windows)
press add_rss
wait_until 10 new_window_shows "$windows_before" || fail "ADD RSS asked for nothing"
prompt=$(new_window "$windows_before")
click "$prompt" 190 132
xdotool type --delay 5 "$feed"
click "$prompt" 143 228
wait_until 10 window_id_gone "$prompt" || fail "the address prompt did not close"
wait_until 30 test -s "$episode" || fail "the newest episode did not download"
cmp -s "$episode" "$WORK/pod/tone.mp3" || fail "the downloaded episode differs from the server's"
sleep 1
shoot e2e_podcast_subscribed
press feed_row_1_action
wait_until 30 test -s "$CARD/Episode One_ It___s a tone.mp3" || fail "the card holds: $(ls -A "$CARD" | tr '\n' '|')"
cmp -s "$CARD/Episode One_ It___s a tone.mp3" "$WORK/pod/tone.mp3" || fail "the card copy differs from the episode"
shoot e2e_podcast_on_card
# The card is left as the next steps expect it.
rm -f "$CARD/Episode One_ It___s a tone.mp3"
kill "$POD_SERVER" 2>/dev/null || true
wait "$POD_SERVER" 2>/dev/null || true
