#!/bin/bash
# Checks what a build installs and packages:
#   dist/check-install.sh BUILD_DIR
# installs BUILD_DIR into a temporary DESTDIR and checks the tree (every
# file in its place, the desktop entries, the metainfo, the manual pages,
# the icons); runs the installed program offscreen for the exports of a data
# file and compares them byte for byte with the build folder's program's;
# checks its associations (installed: none per user; its prefix unknown to
# the desktop: per-user entries naming it) and that it downloads from the
# simulated gauge through its serial module; then builds the Debian package,
# checks its file list and dependencies, unpacks it into a temporary root
# and runs the program there likewise; checks both programs are stripped
# and hardened, and runs lintian on the package (any error or warning
# fails). Exits non-zero at any failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrom-check-XXXXXX")
# The processes started here and not yet waited for (one waited for is
# forgotten: its number may pass to another process).
pids=()
forget() {
  local keep=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  pids=("${keep[@]}")
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
status=0
fail() { echo "check-install: FAIL: $*" >&2; status=1; }
note() { echo "check-install: $*"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "check-install: $build is not a configured build" >&2; exit 2; }
# The day of the release, the support address and the web page, as the
# build has them (CMakeLists.txt sets them once).
cmake_var() { sed -n "s/^set($1 \"\{0,1\}\([^\")]*\)\"\{0,1\})\$/\1/p" "$src/CMakeLists.txt" | head -1; }
release_date=$(cmake_var KESTROM_RELEASE_DATE)
support=$(cmake_var KESTROM_SUPPORT_EMAIL)
homepage=$(cmake_var KESTROM_HOMEPAGE)
[ -n "$release_date" ] && [ -n "$support" ] && [ -n "$homepage" ] ||
  { echo "check-install: CMakeLists.txt lacks the release date, the support address or the web page" >&2; exit 2; }
sizes=(16 22 24 32 48 64 128 256)
files=(
  bin/kestrom
  bin/kestrom-gaugesim
  share/applications/kestrom.desktop
  share/applications/kestrom_graph.desktop
  share/mime/packages/kestrom.xml
  share/metainfo/com.queld.Kestrom.metainfo.xml
  share/icons/hicolor/scalable/apps/kestrom.svg
  share/man/man1/kestrom.1.gz
  share/man/man1/kestrom-gaugesim.1.gz
  share/doc/kestrom/README.md
  share/doc/kestrom/copyright
  share/doc/kestrom/changelog.gz
)
for s in "${sizes[@]}"; do files+=("share/icons/hicolor/${s}x${s}/apps/kestrom.png"); done
# The program's own modules, in its private folder of the library folder
# the build was configured with.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || libdir=lib
modules=("$libdir/kestrom/modules/kestrom-serial.so" "$libdir/kestrom/modules/kestrom-svg.so"
         "$libdir/kestrom/modules/kestrom-print.so")
files+=("${modules[@]}")

# The files of an installed tree under prefix P, and nothing else of ours.
check_tree() {
  local p=$1 what=$2
  for f in "${files[@]}"; do
    [ -f "$p/$f" ] || fail "$what: $f missing"
  done
  for f in bin/kestrom bin/kestrom-gaugesim; do
    [ -x "$p/$f" ] || fail "$what: $f is not executable"
  done
  # The modules and their folder are writable by their owner alone (the
  # program refuses them otherwise).
  for f in "${modules[@]}" "$libdir/kestrom/modules"; do
    [ -e "$p/$f" ] && [ -z "$(find "$p/$f" -maxdepth 0 -perm /022)" ] || fail "$what: $f is writable by others"
  done
  # The program does not load the serial port, SVG and print support
  # libraries at start: its modules do, on first use.
  local needed
  needed=$(readelf -dW "$p/bin/kestrom" | grep NEEDED)
  grep -Eiq "serialport|svg|udev|printsupport" <<<"$needed" && fail "$what: kestrom links what its modules hold: $needed"
  desktop-file-validate "$p"/share/applications/kestrom.desktop "$p"/share/applications/kestrom_graph.desktop ||
    fail "$what: desktop-file-validate"
  appstreamcli validate --no-net "$p"/share/metainfo/com.queld.Kestrom.metainfo.xml >"$tmp/appstream.txt" 2>&1 ||
    { cat "$tmp/appstream.txt" >&2; fail "$what: appstreamcli validate"; }
  grep -q "<release version=\"$version\"" "$p"/share/metainfo/com.queld.Kestrom.metainfo.xml ||
    fail "$what: the metainfo does not name version $version"
  grep -qF "<url type=\"homepage\">$homepage</url>" "$p"/share/metainfo/com.queld.Kestrom.metainfo.xml ||
    fail "$what: the metainfo does not give the web page $homepage"
  local page warnings
  for page in kestrom kestrom-gaugesim; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$p/share/man/man1/$page.1.gz" 2>&1 >"$tmp/$page.txt")
    [ -z "$warnings" ] || fail "$what: $page(1) renders with warnings: $warnings"
    grep -q "$version" "$tmp/$page.txt" || fail "$what: $page(1) does not name version $version"
    zcat "$p/share/man/man1/$page.1.gz" | head -1 | grep -qF " 1 \"$release_date\" " ||
      fail "$what: $page(1) is not dated $release_date: $(zcat "$p/share/man/man1/$page.1.gz" | head -1)"
    grep -qF "$support" "$tmp/$page.txt" || fail "$what: $page(1) does not give the support address $support"
  done
  # The documentation folder: a machine-readable copyright file, and the
  # changelog, whose newest entry is this version of this day.
  local doc="$p/share/doc/kestrom"
  head -1 "$doc/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "$what: the copyright file is not in the machine-readable format"
  grep -qx "Copyright: .* the Kestrom authors" "$doc/copyright" || fail "$what: the copyright file names no holder"
  grep -q "^License: " "$doc/copyright" || fail "$what: the copyright file gives no terms"
  local top
  top=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
  [ "$top" = "$version" ] || fail "$what: the changelog's newest entry is $top, not $version"
  top=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Timestamp 2>&1)
  [ "$(date -u -d "@$top" +%F 2>/dev/null)" = "$release_date" ] ||
    fail "$what: the changelog's newest entry is not of $release_date"
  # The programs name the one support address and no other.
  # (Qt's literals are UTF-16: both encodings.)
  local texts others
  texts=$({ strings -a "$p/bin/kestrom"; strings -a -e l "$p/bin/kestrom"; })
  others=$(grep -oE '[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+' <<<"$texts" | sort -u | grep -vxF "$support")
  [ -z "$others" ] || fail "$what: kestrom names other addresses than $support: $others"
  grep -qF "$support" <<<"$texts" || fail "$what: kestrom does not name $support"
  for s in "${sizes[@]}"; do
    file -b "$p/share/icons/hicolor/${s}x${s}/apps/kestrom.png" | grep -q "^PNG image data, $s x $s," ||
      fail "$what: the ${s}x${s} icon is not a $s x $s PNG"
  done
  cmp -s "$p/share/icons/hicolor/scalable/apps/kestrom.svg" "$src/dist/icons/kestrom.svg" ||
    fail "$what: the scalable icon is not the drawing"
  # With no default chosen, the desktop's cache names the Open entry first.
  mkdir -p "$tmp/appscheck" && cp "$p"/share/applications/*.desktop "$tmp/appscheck/" &&
    update-desktop-database "$tmp/appscheck" &&
    grep -qx "application/x-queld-vn2=kestrom.desktop;kestrom_graph.desktop;" "$tmp/appscheck/mimeinfo.cache" ||
    fail "$what: the Open entry is not the first for .vn2: $(cat "$tmp/appscheck/mimeinfo.cache")"
  rm -rf "$tmp/appscheck"
  mkdir -p "$tmp/mimecheck/packages" && cp "$p/share/mime/packages/kestrom.xml" "$tmp/mimecheck/packages/" &&
    update-mime-database "$tmp/mimecheck" >/dev/null 2>&1 && grep -q "application/x-queld-vn2:\*.vn2" "$tmp/mimecheck/globs2" ||
    fail "$what: the file types do not build into a MIME database"
  rm -rf "$tmp/mimecheck"
}

# Runs program (offscreen, in a home of its own) on a copy of the data
# file with the text report and CSV exports into out, and waits until the
# exports are written and the start-up has written its settings and file
# associations; then ends it (a program that opened a file stays open).
# Extra environment assignments may follow the home.
run_export() {
  local program=$1 home=$2 out=$3; shift 3
  mkdir -p "$home/run" "$out"
  chmod 700 "$home/run"
  cp "$src/tests/recording/corpus/fuzz_vn2/seed2.vn2" "$home/WELL.VN2"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
      KESTROM_NO_DEVICE_WATCH=1 "$@" \
      "$program" /NS "$home/WELL.VN2" "/OD:$out" /ON:WELL /OT /OC >"$home/stdout" 2>"$home/stderr" &
  local pid=$!
  pids+=("$pid")
  local i
  for i in $(seq 1 600); do
    if [ -s "$out/WELL.TXT" ] && [ -s "$out/WELL.CSV" ] && [ -s "$home/.config/mimeapps.list" ] &&
       [ -s "$home/.config/QUELD/Kestrom/KESTROM.INI" ]; then
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 0.5  # the cache helpers the association check starts
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    local rc=$?
    forget "$pid"
    fail "$program ended (status $rc) before its exports were written: $(cat "$home/stderr")"
    return
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null
  forget "$pid"
}

# The installed program's exports are the build folder's, byte for byte,
# and its associations follow where it runs from.
check_program() {
  local p=$1 what=$2
  local h="$tmp/home-$what"
  run_export "$p/bin/kestrom" "$h" "$h/out" XDG_DATA_DIRS="$p/share"
  for f in WELL.TXT WELL.CSV; do
    cmp "$tmp/home-build/out/$f" "$h/out/$f" || fail "$what: $f differs from the build folder's program's"
  done
  # Installed: the installed entries and types stand alone.
  if ls "$h/.local/share/applications/" "$h/.local/share/mime/packages/" 2>/dev/null | grep -q '^kestrom'; then
    fail "$what: the installed program wrote per-user associations"
  fi
  grep -q "^application/x-queld-vn2=kestrom.desktop;$" "$h/.config/mimeapps.list" ||
    fail "$what: kestrom.desktop is not the default for .vn2: $(cat "$h/.config/mimeapps.list")"
  # The same program where the desktop does not look for its entries:
  # per-user entries naming it.
  local u="$tmp/home-$what-unlisted"
  run_export "$p/bin/kestrom" "$u" "$u/out" XDG_DATA_DIRS=/nonexistent
  grep -qF "Exec=\"$p/bin/kestrom\" %f" "$u/.local/share/applications/kestrom-vn2file-open.desktop" 2>/dev/null ||
    fail "$what: run from a prefix the desktop does not read, no per-user entry names it"
  # The simulated gauge starts and prints its port, and the program
  # downloads from it (through its serial module) in a batch run.
  local simout="$tmp/sim-$what.txt"
  timeout 120 "$p/bin/kestrom-gaugesim" --quiet --link "$tmp/tty-$what" >"$simout" 2>&1 &
  local sim=$!
  pids+=("$sim")
  local i
  for i in $(seq 1 100); do [ -e "$tmp/tty-$what" ] && break; sleep 0.1; done
  [ -e "$tmp/tty-$what" ] || fail "$what: kestrom-gaugesim made no port: $(cat "$simout")"
  local g="$tmp/home-$what-gauge"
  mkdir -p "$g/.config/QUELD/Kestrom" "$g/run" "$g/Documents" && chmod 700 "$g/run"
  printf '[PortMap]\r\nCOM30=%s\r\n' "$tmp/tty-$what" >"$g/.config/QUELD/Kestrom/KESTROM.INI"
  env -i PATH=/usr/bin:/bin HOME="$g" XDG_RUNTIME_DIR="$g/run" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
      KESTROM_NO_DEVICE_WATCH=1 XDG_DATA_DIRS="$p/share" \
      timeout 120 "$p/bin/kestrom" /CP:COM30 /NS "/DF:$g/Documents/WELL" >"$g/stdout" 2>"$g/stderr" ||
    fail "$what: the download from the simulated gauge failed: $(cat "$g/stderr")"
  ls "$g/Documents" | grep -Eq '^WELL .*\.(VN2|DLD)$' ||
    fail "$what: the download from the simulated gauge saved nothing: $(ls "$g/Documents") $(cat "$g/stderr")"
  kill "$sim" 2>/dev/null
  wait "$sim" 2>/dev/null
  forget "$sim"
}

# Both programs of a tree: stripped, and hardened as Debian builds its own
# (position-independent, read-only relocations resolved at start, stack
# protector, fortified calls).
check_binaries() {
  local p=$1 what=$2 f elf syms
  for f in "${modules[@]}"; do
    grep -q ", stripped" <<<"$(file -b "$p/$f")" || fail "$what: $f is not stripped: $(file -b "$p/$f")"
    grep -q "GNU_RELRO" <<<"$(readelf -lW "$p/$f")" || fail "$what: $f has no read-only relocations"
    grep -Eq "BIND_NOW|FLAGS.*NOW" <<<"$(readelf -dW "$p/$f")" || fail "$what: $f does not bind at load"
  done
  for f in bin/kestrom bin/kestrom-gaugesim; do
    elf="$p/$f"
    # Whole outputs first: grep -q ending a pipe early would fail it.
    syms=$(readelf --dyn-syms -W "$elf")
    grep -q ", stripped" <<<"$(file -b "$elf")" || fail "$what: $f is not stripped: $(file -b "$elf")"
    grep -q "Type: *DYN" <<<"$(readelf -h "$elf")" || fail "$what: $f is not position-independent"
    grep -q "GNU_RELRO" <<<"$(readelf -lW "$elf")" || fail "$what: $f has no read-only relocations"
    grep -Eq "BIND_NOW|FLAGS.*NOW" <<<"$(readelf -dW "$elf")" || fail "$what: $f does not bind at start"
    grep -q " __stack_chk_fail@" <<<"$syms" || fail "$what: $f has no stack protector"
    grep -Eq " __[a-z_]+_chk@" <<<"$syms" || fail "$what: $f calls no fortified functions"
  done
}

# The build folder's program gives the exports to compare with.
run_export "$build/kestrom" "$tmp/home-build" "$tmp/home-build/out"
[ -s "$tmp/home-build/out/WELL.TXT" ] || { echo "check-install: the build folder's program wrote no export" >&2; exit 1; }

note "install into a temporary DESTDIR"
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /usr >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install"; }
check_tree "$tmp/dest/usr" installed
check_program "$tmp/dest/usr" installed

note "build the Debian package"
rm -f "$build"/kestrom_*.deb
(cd "$build" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
deb="$build/kestrom_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  fail "no package $deb: $(ls "$build"/*.deb 2>/dev/null)"
else
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$tmp/deb-files.txt"
  for f in "${files[@]}"; do
    grep -qx "/usr/$f" "$tmp/deb-files.txt" || fail "package: /usr/$f missing"
  done
  grep -v '^/usr/' "$tmp/deb-files.txt" | grep -q . && fail "package: files outside /usr: $(grep -v '^/usr/' "$tmp/deb-files.txt")"
  [ "$(dpkg-deb -f "$deb" Package)" = kestrom ] || fail "package: its name is not kestrom"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package: its version is not $version"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6printsupport6 libqt6svg6 qt6-qpa-plugins; do
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" || fail "package: Depends lacks $lib: $depends"
  done
  for field in Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "package: no $field"
  done
  # No scripts of its own: the desktop's triggers do the caches, and a
  # removal leaves nothing.
  dpkg-deb -e "$deb" "$tmp/control"
  ls "$tmp/control" | grep -Eq '^(pre|post)(inst|rm)$' && fail "package: maintainer scripts: $(ls "$tmp/control")"
  ls "$tmp/control" | grep -q '^conffiles$' && fail "package: conffiles a removal would leave"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "Kestrom maintainers <$support>" ] ||
    fail "package: its maintainer is not $support: $(dpkg-deb -f "$deb" Maintainer)"
  [ "$(dpkg-deb -f "$deb" Homepage)" = "$homepage" ] || fail "package: its Homepage is not $homepage"
  dpkg-deb -x "$deb" "$tmp/unpacked"
  check_tree "$tmp/unpacked/usr" package
  check_program "$tmp/unpacked/usr" package
  check_binaries "$tmp/unpacked/usr" package
  # Debian's own checker; its profile is Debian's everywhere, so the
  # verdict does not depend on the distribution it runs on. Information
  # tags are shown; errors and warnings fail.
  note "lintian $deb"
  # lintian's own working files go to a folder of ours, removed with it.
  mkdir -p "$tmp/lintian-tmp"
  TMPDIR="$tmp/lintian-tmp" lintian --profile debian --display-info --fail-on error,warning "$deb" 2>&1 | tee "$tmp/lintian.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "package: lintian"
  # A misspelt word in a message is worth a failure too.
  grep -q "spelling-error" "$tmp/lintian.txt" && fail "package: lintian finds misspelt words"
  note "package $deb: Depends: $depends"
fi

[ $status -eq 0 ] && note "all checks passed"
exit $status
