#!/usr/bin/env bash
# Reads the symbols of the folder libraries and fails when a library uses a symbol that only a
# library above it defines (the link-level twin of CheckIncludes.cmake).
#   check_links.sh <build folder>
set -euo pipefail
build=$1
# library: the libraries it may not take symbols from
declare -A forbidden=(
  [model]="script imaging parts parts_figure parts_metafile parts_richtext parts_text parts_control parts_connection parts_tablegraph export shell board"
  [script]="imaging parts parts_figure parts_metafile parts_richtext parts_text parts_control parts_connection parts_tablegraph export shell board"
  [imaging]="script parts parts_figure parts_metafile parts_richtext parts_text parts_control parts_connection parts_tablegraph export shell board"
  [parts]="script export shell board"
  [parts_figure]="script parts_metafile parts_text parts_control parts_connection parts_tablegraph export shell board"
  [parts_metafile]="script parts_figure parts_text parts_control parts_connection parts_tablegraph export shell board"
  [parts_richtext]="script parts_figure parts_metafile parts_text parts_control parts_connection parts_tablegraph export shell board"
  [parts_text]="script parts_figure parts_metafile parts_control parts_connection parts_tablegraph export shell board"
  [parts_control]="script parts_figure parts_metafile parts_richtext parts_text parts_connection parts_tablegraph export shell board"
  [parts_connection]="script parts_figure parts_metafile parts_richtext parts_text parts_control parts_tablegraph export shell board"
  [parts_launcher]="script parts_camera export shell board"
  [parts_camera]="script export shell board"
  [parts_tablegraph]="script parts_figure parts_metafile parts_text parts_control parts_connection parts_launcher parts_camera export shell board"
  [export]="script shell board"
  [shell]="board inspector"
  [board]="inspector"
)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
defined() { nm -C --defined-only "$build/libpictavo_$1.a" 2>/dev/null | awk 'NF>=3 && $2 ~ /[TDBRVW]/ {$1="";$2="";sub(/^  /,"");print}' | sort -u; }
bad=0
for lib in "${!forbidden[@]}"; do
  [ -f "$build/libpictavo_$lib.a" ] || continue
  nm -C --undefined-only "$build/libpictavo_$lib.a" | awk '{$1="";sub(/^ /,"");print}' | sort -u > "$tmp/und"
  for up in ${forbidden[$lib]}; do
    [ -f "$build/libpictavo_$up.a" ] || continue
    defined "$up" > "$tmp/def"
    if comm -12 "$tmp/und" "$tmp/def" | grep -q .; then
      echo "$lib uses symbols of $up:"; comm -12 "$tmp/und" "$tmp/def" | head -10 | sed 's/^/    /'
      bad=1
    fi
  done
done
[ $bad = 0 ] && echo "no library takes symbols from a library above it"
exit $bad
