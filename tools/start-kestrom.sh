#!/bin/bash
# start-kestrom.sh BUILD_DIR [kestrom arguments...]
#
# Starts Kestrom. When no gauge is attached (no USB serial device), it
# starts the simulated gauge on a pseudo-terminal first, points COM30 at it
# and starts Kestrom on that port. Without a display it runs an unattended
# download from the simulated gauge into the documents folder, exports the
# text report and says where both are.
#
# The simulated gauge carries its bytes at its line rate (9600 baud), as a
# real one does; --sim-unpaced (or KESTROM_SIM_PACE=0) lets it answer as
# fast as the pseudo-terminal goes, for runs that need speed.
set -euo pipefail
build=$1
shift
pace=${KESTROM_SIM_PACE:-9600}
args=()
for a in "$@"; do
  if [ "$a" = --sim-unpaced ]; then pace=0; else args+=("$a"); fi
done
set -- ${args[@]+"${args[@]}"}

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
pace_args=()
[ "$pace" != 0 ] && pace_args=(--pace "$pace")
"$build/gaugesim" --link "$link" --quiet ${pace_args[@]+"${pace_args[@]}"} >"$simdir/gaugesim.log" 2>&1 &
simpid=$!
old_com30=""     # the COM30= line of [PortMap] before this run, as it stood
had_portmap=0
had_ini=0
mapped=0
# Puts COM30= back as it was: the old line again, or none; a [PortMap]
# section this script added goes when nothing else is in it, and a file it
# created goes when nothing else is in it.
restore_map() {
  [ "$mapped" = 1 ] && [ -f "$ini" ] || return 0
  local tmp="$ini.tmp.$$"
  awk -v path="$link" -v old="$old_com30" -v hadsec="$had_portmap" '
    { raw[NR] = $0; cr[NR] = sub(/\r$/, ""); line[NR] = $0 }
    END {
      n = NR; insec = 0
      for (i = 1; i <= n; i++) {
        l = line[i]
        if (l ~ /^\[/) insec = (tolower(l) ~ /^\[portmap\]/)
        if (insec && tolower(l) ~ /^com30=/ && substr(l, 7) == path) {
          if (old != "") raw[i] = old (cr[i] ? "\r" : ""); else drop[i] = 1
        }
      }
      if (!hadsec) {
        for (i = 1; i <= n; i++) {
          if (tolower(line[i]) !~ /^\[portmap\]/) continue
          empty = 1
          for (j = i + 1; j <= n && line[j] !~ /^\[/; j++)
            if (!drop[j] && line[j] !~ /^[ \t]*$/) empty = 0
          if (empty) for (k = i; k < j; k++) drop[k] = 1
        }
      }
      for (i = 1; i <= n; i++) if (!drop[i]) print raw[i]
    }
  ' "$ini" >"$tmp" && mv "$tmp" "$ini" || rm -f "$tmp"
  if [ "$had_ini" = 0 ] && ! grep -q '[^[:space:]]' "$ini"; then rm -f "$ini"; fi
}
cleanup() {
  kill "$simpid" 2>/dev/null || true
  wait "$simpid" 2>/dev/null || true
  restore_map
  rm -rf "$simdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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
  had_ini=1
  old_com30=$(awk '
    { sub(/\r$/, "") }
    /^\[/ { insec = (tolower($0) ~ /^\[portmap\]/) }
    insec && tolower($0) ~ /^com30=/ { print; exit }
  ' "$ini")
  if grep -qi '^\[portmap\]' "$ini"; then had_portmap=1; fi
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
mapped=1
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
