#!/usr/bin/env bash
# Checks of the installed programs and their desktop files, one CASE a run:
#
#   check.sh stage      BUILD STAGE    install BUILD into STAGE/usr
#   check.sh desktop    STAGE          the launcher passes desktop-file-validate
#   check.sh metainfo   STAGE          the AppStream entry validates and names
#                                      every installed program and the version
#   check.sh icons      STAGE          every icon size as PNG with alpha, and SVG
#   check.sh manpages   STAGE          each installed program has a page, and
#                                      man renders it without a warning
#   check.sh versions   STAGE          each program prints "NAME VERSION"
#   check.sh panel-cli  STAGE          tessaloom's help, errors, no display
#   check.sh package    BUILD OUT      the .deb builds, holds only what is
#                                      installed, and lintian finds no error
#
# TESSALOOM_VERSION and TESSALOOM_APP_ID come from the build. A missing tool
# ends the check with exit code 77, which CTest shows as skipped.
set -u

fail=0
failed() {
  echo "FAIL: $*"
  fail=1
}
need() { # TOOL DEBIAN-PACKAGE
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "skipped: $1 is not installed (apt-get install $2)"
    exit 77
  fi
}
# Runs a command with its exit code in $code, its output in $out and $err.
run() {
  local o e
  o=$(mktemp) e=$(mktemp)
  "$@" >"$o" 2>"$e"
  code=$?
  out=$(cat "$o") err=$(cat "$e")
  rm -f "$o" "$e"
}
programs() {
  find "$1/usr/bin" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort
}

case_=${1:?case}
shift
case $case_ in
stage)
  build=$1 stage=$2
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage/usr" >/dev/null || failed "cmake --install"
  # The installed tree must not point back into the build: no text file
  # names it, and no program looks for libraries there.
  if grep -rlIF "$build" "$stage"; then
    failed "installed files name the build directory $build"
  fi
  for p in "$stage"/usr/bin/*; do
    if readelf -d "$p" | grep -E 'RPATH|RUNPATH'; then
      failed "$p has a library search path"
    fi
  done
  ;;

desktop)
  need desktop-file-validate desktop-file-utils
  entry=$1/usr/share/applications/$TESSALOOM_APP_ID.desktop
  [ -f "$entry" ] || failed "no $entry"
  run desktop-file-validate "$entry"
  [ "$code" -eq 0 ] && [ -z "$out$err" ] || failed "desktop-file-validate: $out$err"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ "$icon" = "$TESSALOOM_APP_ID" ] || failed "Icon=$icon, not the icon's name $TESSALOOM_APP_ID"
  exec_=$(sed -n 's/^Exec=//p' "$entry")
  [ -x "$1/usr/bin/${exec_%% *}" ] || failed "Exec=$exec_ is no installed program"
  ;;

metainfo)
  need appstreamcli appstream
  info=$1/usr/share/metainfo/$TESSALOOM_APP_ID.metainfo.xml
  [ -f "$info" ] || failed "no $info"
  run appstreamcli validate --no-net "$info"
  [ "$code" -eq 0 ] || failed "appstreamcli validate: $out$err"
  for p in $(programs "$1"); do
    grep -q "<binary>$p</binary>" "$info" || failed "metainfo does not provide $p"
  done
  # The project's licence, as the copyright file and LICENSE give it.
  grep -q "<project_license>MIT</project_license>" "$info" || failed "the metainfo's licence is not MIT"
  grep -qx "License: MIT" "$1/usr/share/doc/tessaloom/copyright" ||
    failed "the installed copyright file does not give the MIT licence"
  latest=$(grep -o '<release version="[^"]*"' "$info" | head -n 1 | cut -d'"' -f2)
  [ "$latest" = "$TESSALOOM_VERSION" ] ||
    failed "newest release in the metainfo is $latest, the programs are $TESSALOOM_VERSION"
  ;;

icons)
  need od coreutils
  hicolor=$1/usr/share/icons/hicolor
  for px in 16 22 24 32 48 64 128 256 512; do
    png=$hicolor/${px}x$px/apps/$TESSALOOM_APP_ID.png
    if [ ! -f "$png" ]; then
      failed "no $png"
      continue
    fi
    # The PNG signature, then the IHDR chunk: width, height (4 bytes each,
    # big-endian), bit depth, colour type (4 grey and 6 colour with alpha).
    mapfile -t b < <(od -An -tu1 -N26 -v -w1 "$png" | tr -d " ")
    [ "${b[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || failed "$png is not a PNG"
    w=$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))
    h=$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))
    [ "$w" -eq "$px" ] && [ "$h" -eq "$px" ] || failed "$png is ${w}x$h, not ${px}x$px"
    [ "${b[25]}" -eq 6 ] || [ "${b[25]}" -eq 4 ] || failed "$png has no alpha channel (colour type ${b[25]})"
  done
  svg=$hicolor/scalable/apps/$TESSALOOM_APP_ID.svg
  [ -f "$svg" ] && grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" && grep -q '</svg>' "$svg" ||
    failed "no complete SVG at $svg"
  ;;

manpages)
  need man man-db
  for p in $(programs "$1"); do
    page=$1/usr/share/man/man1/$p.1.gz
    if [ ! -f "$page" ]; then
      failed "$p has no manual page $page"
      continue
    fi
    run env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page"
    [ "$code" -eq 0 ] || failed "man -l $page: exit $code"
    [ -z "$err" ] || failed "man -l $page warns: $err"
    grep -q "^NAME" <<<"$out" && grep -q "^ *$p - " <<<"$out" ||
      failed "man -l $page: no NAME section for $p"
  done
  ;;

versions)
  for p in $(programs "$1"); do
    run "$1/usr/bin/$p" --version
    [ "$code" -eq 0 ] && [ "$out" = "$p $TESSALOOM_VERSION" ] && [ -z "$err" ] ||
      failed "$p --version: exit $code, \"$out\" \"$err\""
  done
  ;;

panel-cli)
  panel=$1/usr/bin/tessaloom
  # No display at all: the window must not be tried (Qt would abort).
  nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  # A display that is named but not there.
  n=9300
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  # NAME | expected exit code | stream that holds the one line | pattern of it
  while IFS='|' read -r name expect stream pattern args; do
    [ -n "$name" ] || continue
    read -r -a argv <<<"$args"
    case $name in
    NoDisplay*) run "${nodisplay[@]}" "$panel" "${argv[@]}" ;;
    XcbWithoutDisplay) run "${nodisplay[@]}" QT_QPA_PLATFORM=xcb "$panel" ;;
    UnreachableDisplay) run env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$n" "$panel" ;;
    *) run "$panel" "${argv[@]}" ;;
    esac
    text=$out
    [ "$stream" = err ] && text=$err
    lines=$(printf '%s\n' "$text" | grep -c .)
    if [ "$code" -ne "$expect" ]; then
      failed "$name: exit $code, not $expect (out: $out, err: $err)"
    elif ! grep -Eq -- "$pattern" <<<"$text"; then
      failed "$name: std$stream does not match /$pattern/: $text"
    elif [ "$stream" = err ] && { [ "$lines" -ne 1 ] || [ -n "$out" ]; }; then
      failed "$name: not one line on stderr alone (out: $out, err: $err)"
    fi
  done <<'TABLE'
Help|0|out|--port <name>|--help
HelpSensors|0|out|--sensors +Opens the sensor window|--help
HelpShort|0|out|^Usage: .*tessaloom|-h
Version|0|out|^tessaloom [0-9]|--version
VersionShort|0|out|^tessaloom [0-9]|-V
HelpExitStatus|0|out|^Exit status: 0 .*|--help
HelpSignals|0|out|129, 130 and 143$|--help
NoDisplay|1|err|^tessaloom: no display: .*DISPLAY.*WAYLAND_DISPLAY|
NoDisplayWithPort|1|err|^tessaloom: no display|--port COM7
XcbWithoutDisplay|1|err|^tessaloom: no display: .*xcb|
UnreachableDisplay|1|err|^tessaloom: cannot open the display :[0-9]+|
UnknownOption|2|err|^tessaloom: .*bogus.*--help|--bogus
PortWithoutName|2|err|^tessaloom: .*--port|--port
Positional|2|err|^tessaloom: unexpected argument COM4|COM4
NoDisplayHelp|0|out|--port <name>|--help
TABLE
  ;;

package)
  need dpkg-deb dpkg
  need dpkg-shlibdeps dpkg-dev
  need lintian lintian
  build=$1 outdir=$2
  rm -rf "$outdir"
  run cpack --config "$build/CPackConfig.cmake" -B "$outdir"
  [ "$code" -eq 0 ] || { failed "cpack: $out $err"; exit 1; }
  deb=$outdir/tessaloom_${TESSALOOM_VERSION}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || { failed "no $deb (cpack wrote: $(ls "$outdir"))"; exit 1; }
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libqt6widgets6' <<<"$depends" || failed "Depends is not from the binaries: $depends"
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  if grep -Eiq 'test|bench|fuzz|corpus|/include/|\.a$' <<<"$listing"; then
    failed "the package holds build or test files: $(grep -Ei 'test|bench|fuzz|corpus|/include/|\.a$' <<<"$listing")"
  fi
  run lintian --fail-on error --tag-display-limit 0 "$deb"
  [ "$code" -eq 0 ] || failed "lintian: $out $err"
  echo "$deb: $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
  [ -n "$out" ] && echo "lintian: $out"
  ;;

*)
  echo "unknown case $case_"
  exit 2
  ;;
esac
exit $fail
