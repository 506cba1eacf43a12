#!/bin/bash
# start-kestrom.sh BUILD_DIR [kestrom arguments...]
#
# Starts Kestrom. When no gauge is attached (no USB serial device), it
# starts the simulated gauge on a pseudo-terminal first, points COM30 at it
# and starts Kestrom on that port. Without a display it runs an unattended
# download from the simulated gauge into the documents folder, exports the
# text report and says where both are.
set -euo pipefail
build=$1
shift

gauge_attached() {
  compgen -G "/dev/ttyUSB*" >/dev/null || compgen -G "/dev/ttyACM*" >/dev/null
}

have_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

if gauge_attached && [ "${KESTROM_SIMULATE:-0}" != 1 ]; then
  exec "$build/kestrom" "$@"
fi

config="${XDG_CONFIG_HOME:-$HOME/.config}/QUELD/Kestrom"
ini="$config/KESTROM.INI"
simdir=$(mktemp -d "${TMPDIR:-/tmp}/kestrom-sim.XXXXXX")
link="$simdir/ttyQUELD"
"$build/gaugesim" --link "$link" --quiet >"$simdir/gaugesim.log" 2>&1 &
simpid=$!
cleanup() { kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; rm -rf "$simdir"; }
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -e "$link" ] && break
  kill -0 "$simpid" 2>/dev/null || { cat "$simdir/gaugesim.log" >&2; echo "The simulated gauge did not start." >&2; exit 1; }
  sleep 0.1
done
[ -e "$link" ] || { echo "The simulated gauge did not start." >&2; exit 1; }

# Point COM30 at the simulated gauge (the port map's own ini section).
mkdir -p "$config"
tmp="$ini.tmp.$$"
if [ -f "$ini" ]; then
  awk -v path="$link" '
    BEGIN { insec = 0; done = 0 }
    /^\[/ { if (insec && !done) { print "COM30=" path "\r"; done = 1 }
            insec = (tolower($0) ~ /^\[portmap\]/) }
    insec && tolower($0) ~ /^com30=/ { if (!done) { print "COM30=" path "\r"; done = 1 } next }
    { print }
    END { if (!done) { if (!insec) print "[PortMap]\r"; print "COM30=" path "\r" } }
  ' "$ini" >"$tmp"
else
  printf '[PortMap]\r\nCOM30=%s\r\n' "$link" >"$tmp"
fi
mv "$tmp" "$ini"
echo "No gauge attached: using the simulated gauge on $link (COM30)."

if have_display; then
  "$build/kestrom" /CP:COM30 /NE "$@"
else
  docs=$(xdg-user-dir DOCUMENTS 2>/dev/null || echo "$HOME/Documents")
  [ "$docs" = "$HOME" ] && docs="$HOME/Documents"
  out="$docs/QUELD"
  mkdir -p "$out"
  stamp=$(date +%m%d%y-%H%M%S)
  echo "No display: downloading the simulated gauge into $out ..."
  status=0
  QT_QPA_PLATFORM=offscreen "$build/kestrom" /CP:COM30 /NS "/DF:$out/SIMULATED" "/OD:$out" \
    "/ON:SIMULATED-$stamp.TXT" /OT "$@" || status=$?
  if [ $status -ne 0 ]; then
    echo "The download did not complete (exit status $status)." >&2
    exit $status
  fi
  echo "Data file:   $(ls -t "$out"/SIMULATED\ *.VN2 "$out"/SIMULATED\ *.DLD 2>/dev/null | head -1)"
  echo "Text report: $out/SIMULATED-$stamp.TXT"
fi
