# The clean-up helper beside zelvora, started in a folder with some leftovers: "Delete" removes them there and
# in the handheld edition's folder, which goes too; other files stay.
trellow_bin=$(dirname "$PROGRAM")/trellow
[ -x "$trellow_bin" ] || fail "no trellow beside $PROGRAM"
trellow_cwd=$WORK/uninstall
trellow_pendrel=$WORK/home/.local/share/Orvanta/Pendrel
mkdir -p "$trellow_cwd" "$trellow_pendrel"
touch "$trellow_cwd/tempthm.gif" "$trellow_cwd/PNDBL.CFG" "$trellow_cwd/notes.txt" \
    "$trellow_pendrel/filelist music.fll"

(cd "$trellow_cwd" && exec env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$WORK/home" \
    XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/home/.local/share" LANG=C.UTF-8 \
    "$trellow_bin") >"$WORK/trellow.log" 2>&1 &
trellow_pid=$!
trellow_ended() { ! kill -0 "$trellow_pid" 2>/dev/null; }
wait_until 20 window_shows trellow || fail "trellow did not ask"
trellow_box=$(window_named trellow)
shoot e2e_trellow_question
# "Delete" sits left of the centre at the foot, "No, keep the files" right of it.
g=$(place_of "$trellow_box" "the trellow question")
eval "$g"
click "$trellow_box" $((WIDTH / 2 - 30)) $((HEIGHT - 24))
wait_until 10 trellow_ended || fail "trellow did not end after Delete"
wait "$trellow_pid" || fail "trellow ended with an error: $(cat "$WORK/trellow.log")"
[ ! -e "$trellow_cwd/tempthm.gif" ] && [ ! -e "$trellow_cwd/PNDBL.CFG" ] || fail "the leftovers stayed: $(ls -A "$trellow_cwd" | tr '\n' '|')"
[ ! -e "$trellow_pendrel" ] || fail "the handheld edition's folder stayed"
[ -e "$trellow_cwd/notes.txt" ] || fail "trellow deleted a file it does not own"
