# Sourced by the Xvfb tests: on_xvfb ERR CMD... runs CMD on a fresh Xvfb display
# with its stderr in ERR.  Test runs of other trees pick display numbers at the
# same time, so a display taken under us between the pick and the server's
# start is tried again on another number (three times) rather than failing
# the test; any other failure of CMD is returned as it is.
on_xvfb() {
  local err=$1 try rc
  shift
  for try in 1 2 3; do
    rc=0
    xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" "$@" 2>"$err" || rc=$?
    [ $rc -ne 0 ] && grep -qE 'Cannot open the display|could not connect to display' "$err" && continue
    return $rc
  done
  return $rc
}
