#!/usr/bin/env bash
# The link-level twin of CheckIncludes.cmake: reads the symbols of every folder library in a
# build folder (libpictavo_<folder>.a, "/" written "_") and fails when a library uses a symbol
# that only libraries it may not use define, or a Qt symbol where the layering table
# (layers.txt beside this script) allows no Qt. A library the table does not list fails too, and
# so does a build folder without any folder library.
#   check_links.sh <build folder> [layers.txt]
set -euo pipefail
build=${1:?usage: check_links.sh <build folder> [layers.txt]}
table=${2:-$(dirname "$0")/layers.txt}
[ -f "$table" ] || { echo "layering table $table not found"; exit 1; }
[ -d "$build" ] || { echo "build folder $build not found"; exit 1; }

# "<library> <what it may use, closed over the table>" per listed folder, or the table's error.
closure=$(awk '
  { sub(/#.*/, "") }
  NF == 0 { next }
  {
    f = $1
    if (f in seen) { print FILENAME ":" FNR ": " f " is listed twice"; bad = 1; exit 1 }
    use = ""
    for (i = 2; i <= NF; i++) {
      u = $i
      if (u == "Qt") { use = use " Qt"; continue }
      if (u ~ /\/\*$/) {
        g = substr(u, 1, length(u) - 1)
        for (j = 1; j <= n; j++) if (index(order[j], g) == 1) use = use " " order[j] " " allowed[order[j]]
        continue
      }
      if (!(u in seen)) { print FILENAME ":" FNR ": " f " may use only folders listed above it, not " u; bad = 1; exit 1 }
      use = use " " u " " allowed[u]
    }
    seen[f] = 1; order[++n] = f; allowed[f] = use
  }
  END {
    if (bad) exit 1
    if (n == 0) { print FILENAME " lists no folder"; exit 1 }
    for (j = 1; j <= n; j++) {
      lib = order[j]; gsub("/", "_", lib)
      split(allowed[order[j]], a, " "); delete u1; out = ""
      for (k in a) { x = a[k]; if (x != "Qt") gsub("/", "_", x); if (!(x in u1)) { u1[x] = 1; out = out " " x } }
      print lib out
    }
  }' "$table") || { echo "$closure"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
declare -A may
while read -r lib rest; do may[$lib]=" $rest "; done <<<"$closure"

mapfile -t archives < <(find "$build" -name 'libpictavo_*.a' -type f | sort)
if [ ${#archives[@]} -eq 0 ]; then
  echo "no folder library (libpictavo_*.a) found under $build: build the libraries first"
  exit 1
fi

bad=0
declare -A path_of
for a in "${archives[@]}"; do
  lib=$(basename "$a" .a); lib=${lib#libpictavo_}
  if [ -z "${may[$lib]+x}" ]; then
    echo "libpictavo_$lib.a: no folder of the layering table $table builds it (add its line)"
    bad=1; continue
  fi
  path_of[$lib]=$a
  # "<symbol>\t<library>" for every symbol the library defines.
  nm -C --defined-only "$a" 2>/dev/null |
    awk -v lib="$lib" 'NF >= 3 && $2 ~ /^[TDBRVWGSiu]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print $0 "\t" lib }' |
    sort -u >"$tmp/def.$lib"
done
cat "$tmp"/def.* 2>/dev/null | sort -t $'\t' -k1,1 >"$tmp/defs"

for lib in "${!path_of[@]}"; do
  nm -C --undefined-only "${path_of[$lib]}" 2>/dev/null | awk '$1 == "U" || $1 == "w" { $1 = ""; sub(/^ /, ""); print }' |
    sort -u >"$tmp/und"
  cut -f1 "$tmp/def.$lib" | sort -u >"$tmp/own"
  comm -23 "$tmp/und" "$tmp/own" >"$tmp/need"
  # Each needed symbol with the libraries that define it; wrong when none of them may be used.
  out=$(awk -F'\t' -v may="${may[$lib]}" '
    NR == FNR { need[$0] = 1; next }
    ($1 in need) { by[$1] = by[$1] " " $2; if (index(may, " " $2 " ")) ok[$1] = 1 }
    END { for (s in by) if (!(s in ok)) print s "\t" by[s] }' "$tmp/need" "$tmp/defs" | sort)
  if [ -n "$out" ]; then
    for up in $(cut -f2 <<<"$out" | tr ' ' '\n' | sort -u); do
      echo "$lib may not use $up, but uses its symbols:"
      awk -F'\t' -v up="$up" 'index(" " $2 " ", " " up " ") { print "    " $1 }' <<<"$out" | head -10
    done
    bad=1
  fi
  if [[ "${may[$lib]}" != *" Qt "* ]]; then
    qt=$(grep -E '^(Q[A-Za-z0-9_]*::|q[A-Z][A-Za-z]*\(|qt_)' "$tmp/need" | head -10 || true)
    if [ -n "$qt" ]; then
      echo "$lib may not use Qt, but uses its symbols:"; sed 's/^/    /' <<<"$qt"
      bad=1
    fi
  fi
done
if [ $bad = 0 ]; then
  echo "${#path_of[@]} libraries take symbols only from the libraries they may use"
fi
exit $bad
