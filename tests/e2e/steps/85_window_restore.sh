# The title bar's maximise button without a window manager (the X server here has none): maximised, the window
# fills the screen; Restore brings it back to its place and size, and the top strip drags it again.
geometry_of() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$MAIN")"
    echo "$X $Y $WIDTH $HEIGHT"
}
# The maximise button stands 53 pixels left of the window's right edge, 17 down.
press_maximise() {
    local x y w h
    read -r x y w h <<<"$(geometry_of)"
    click "$MAIN" $((w - 53)) 17
}
read -r X0 Y0 W0 H0 <<<"$(geometry_of)"
press_maximise
maximised() { read -r x y w h <<<"$(geometry_of)" && ((x == 0 && y == 0 && w > W0 && h > H0)); }
wait_until 5 maximised || fail "maximise did not fill the screen: $(geometry_of)"
shoot e2e_window_maximised
press_maximise
restored() { [ "$(geometry_of)" = "$X0 $Y0 $W0 $H0" ]; }
wait_until 5 restored || fail "Restore did not bring the window back to $X0 $Y0 $W0 $H0: $(geometry_of)"
xdotool mousemove --window "$MAIN" 200 12 mousedown 1 mousemove_relative -- 40 30 sleep 0.3 \
    mousemove_relative -- 10 10 mouseup 1
dragged() { read -r x y w h <<<"$(geometry_of)" && ((x == X0 + 50 && y == Y0 + 40)); }
wait_until 5 dragged || fail "the restored window does not drag: $(geometry_of)"
shoot e2e_window_restored
