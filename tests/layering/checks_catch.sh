#!/usr/bin/env bash
# Proves that both layering checks bite: in a temporary folder it makes a small source tree and a
# set of tiny folder libraries that keep the layering (both checks must pass on them), then plants
# one violation at a time in a fresh copy and expects the check to fail with its message.
#   checks_catch.sh <C++ compiler> [cmake]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cxx=${1:?usage: checks_catch.sh <C++ compiler> [cmake]}
cmake=${2:-cmake}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# expect <name> <0: passes | 1: fails with message> <message> <command...>
expect() {
  local name=$1 fails=$2 message=$3
  shift 3
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  # CMake wraps long messages: compare with the line breaks and indents taken out.
  local flat
  flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
  if [ "$fails" = 0 ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: the check failed on a tree that keeps the layering:"; echo "$out"; failed=1
  elif [ "$fails" = 1 ] && [ $rc -eq 0 ]; then
    echo "FAIL $name: the check passed"; echo "$out"; failed=1
  elif [ "$fails" = 1 ] && ! grep -qF -- "$message" <<<"$flat"; then
    echo "FAIL $name: the check failed without \"$message\":"; echo "$out"; failed=1
  else
    echo "ok   $name"
  fi
}

# ---- the include check -------------------------------------------------------------------------
put() { mkdir -p "$(dirname "$1")"; printf '%s\n' "${@:2}" >"$1"; }
base=$tmp/src
put "$base/model/Obj.h" '#pragma once' '#include <string>' '#include <zlib.h>'
put "$base/model/Obj.cpp" '#include "model/Obj.h"' '#include "Obj.h"'
put "$base/platform/Dialogs.cpp" '#include "model/Obj.h"' '#include <QWidget>'
put "$base/script/Exec.cpp" '#include "model/Obj.h"' '#include <vector>'
put "$base/imaging/Img.h" '#pragma once' '#include "model/Obj.h"' '#include <QImage>'
put "$base/parts/richtext/Rich.h" '#pragma once' '#include "imaging/Img.h"'
put "$base/parts/text/Text.h" '#pragma once' '#include "parts/richtext/Rich.h"' '#include "model/Obj.h"'
put "$base/parts/figure/Figure.h" '#pragma once' '#include "imaging/Img.h"'
put "$base/parts/launcher/Exe.h" '#pragma once' '#include "platform/Dialogs.h"'
put "$base/parts/camera/Camera.cpp" '#include "parts/launcher/Exe.h"'
put "$base/export/Html.cpp" '#include "imaging/Img.h"' '#include "parts/richtext/Rich.h"'
put "$base/shell/Main.h" '#pragma once' '#include "export/Html.h"' '#include "script/Exec.h"' '#include <QMainWindow>'
put "$base/board/Board.cpp" '#include "shell/Main.h"'
put "$base/inspector/Inspector.cpp" '#include "shell/Main.h"'
put "$base/app/main.cpp" '#include "board/Board.h"' '#include "inspector/Inspector.h"' '#include "parts/camera/Camera.h"' \
  '#include "parts/text/Text.h"'
put "$base/no_exceptions.txt" '# none'

# The planted trees list no kind exceptions unless a case gives its own list.
includes() { "$cmake" -DROOT="$1" -DKIND_EXCEPTIONS="${2:-$base/no_exceptions.txt}" -P "$here/CheckIncludes.cmake"; }
# include_case <name> <file> <line> <message>: the base tree with the file holding the line.
include_case() {
  local dir=$tmp/inc.$1
  rm -rf "$dir"; cp -r "$base" "$dir"
  put "$dir/$2" '#pragma once' "$3"
  expect "include: $1" 1 "$4" includes "$dir"
}
expect "include: a tree that keeps the layering" 0 "" includes "$base"
include_case dotdot model/Up.h '#include "../script/Prog.h"' 'model/Up.h: includes a path through "../"'
include_case dotdot_inside shell/Up.h '#include "export/../board/Board.h"' 'shell/Up.h: includes a path through "../"'
include_case angle model/Angle.h '#include <shell/Main.h>' 'model/Angle.h: includes a project header in <...>'
include_case model_up model/Up.h '#include "shell/Main.h"' 'model/Up.h: model/ may not include shell/'
include_case model_platform model/Up.cpp '#include "platform/Dialogs.h"' 'model/Up.cpp: model/ may not include platform/'
include_case kind_kind parts/text/Up.h '#include "parts/figure/Figure.h"' 'parts/text/Up.h: parts/text/ may not include parts/figure/'
include_case engine_kind parts/richtext/Up.h '#include "parts/text/Text.h"' 'parts/richtext/Up.h: parts/richtext/ may not include parts/text/'
include_case inspector_board inspector/Up.cpp '#include "board/Board.h"' 'inspector/Up.cpp: inspector/ may not include board/'
include_case script_qt script/Paint.cpp '#include <QPainter>' 'script/Paint.cpp: script/ may not include Qt'
include_case model_qt model/Text.h '#include <QtCore/QString>' 'model/Text.h: model/ may not include Qt'
include_case unlisted shell/Up.h '#include "parts/unlisted/X.h"' 'whose folder is not in the layering table'
include_case unowned parts/Loose.h '#include <string>' 'parts/Loose.h: its folder is not in the layering table'
# A kind's header outside its folder, although the layering lets the folder use it.
include_case kind_in_board board/Up.cpp '#include "parts/sound/Sound.h"' 'board/Up.cpp: board/ may not include the kind folder parts/sound/'
include_case kind_in_export export/Up.cpp '#include "parts/text/Text.h"' 'export/Up.cpp: export/ may not include the kind folder parts/text/'
include_case kind_in_kind parts/camera/Up.cpp '#include "parts/text/Text.h"' 'parts/camera/Up.cpp: parts/camera/ may not include parts/text/'
# ... unless the exceptions file lists the file with that kind folder.
dir=$tmp/inc.kind_listed
rm -rf "$dir"; cp -r "$base" "$dir"
put "$dir/board/Up.cpp" '#include "parts/sound/Sound.h"'
put "$dir/listed.txt" '# planted' 'board/Up.cpp parts/sound'
expect "include: a listed kind exception" 0 "" includes "$dir" "$dir/listed.txt"
put "$dir/listed.txt" 'board/Up.cpp parts/midi'
expect "include: an exception of another kind folder" 1 'board/Up.cpp: board/ may not include the kind folder parts/sound/' \
  includes "$dir" "$dir/listed.txt"
mkdir -p "$tmp/empty_src/tests"
expect "include: no folder" 1 "no folder of the layering table found" includes "$tmp/empty_src"

# ---- the link check ----------------------------------------------------------------------------
# Each library is one object of one-line functions; a case adds one object to a copy.
lib() { # lib <folder dir> <library> <source>
  local dir=$1 name=$2 src=$3 n
  n=$(ls "$dir"/*.o 2>/dev/null | wc -l)
  printf '%s\n' "$src" >"$dir/$name.$n.cpp"
  "$cxx" -c -o "$dir/$name.$n.o" "$dir/$name.$n.cpp" || { echo "cannot compile $name"; exit 1; }
  ar rcs "$dir/libpictavo_$name.a" "$dir/$name.$n.o"
}
libs=$tmp/libs
mkdir -p "$libs"
lib "$libs" model 'int model_fn() { return 1; } __attribute__((weak)) int shared_fn() { return 3; }'
lib "$libs" platform 'int model_fn(); int platform_fn() { return model_fn(); }'
lib "$libs" parts_text 'int model_fn(); int text_fn() { return model_fn(); }'
lib "$libs" parts_launcher 'int platform_fn(); int launcher_fn() { return platform_fn(); }'
lib "$libs" shell 'int text_fn(); int launcher_fn(); int shell_fn() { return text_fn() + launcher_fn(); }'
lib "$libs" board 'int shell_fn(); int board_fn() { return shell_fn(); } __attribute__((weak)) int shared_fn() { return 3; }'
# A symbol that a library it may use defines too (inline and template code) is no violation.
lib "$libs" inspector 'int shell_fn(); int shared_fn(); int inspector_fn() { return shell_fn() + shared_fn(); }'

links() { "$here/check_links.sh" "$1"; }
# link_case <name> <library> <source> <message>: a copy where the library holds one more object.
link_case() {
  local dir=$tmp/link.$1
  rm -rf "$dir"; cp -r "$libs" "$dir"
  lib "$dir" "$2" "$3"
  expect "link: $1" 1 "$4" links "$dir"
}
expect "link: libraries that keep the layering" 0 "" links "$libs"
link_case model_up model 'int launcher_fn(); int model_up() { return launcher_fn(); }' 'model may not use parts_launcher'
link_case model_platform model 'int platform_fn(); int model_up() { return platform_fn(); }' 'model may not use platform'
link_case kind_kind parts_launcher 'int text_fn(); int launcher_up() { return text_fn(); }' 'parts_launcher may not use parts_text'
link_case inspector_board inspector 'int board_fn(); int inspector_up() { return board_fn(); }' 'inspector may not use board'
link_case model_qt model 'struct QString { QString(); }; void model_qt() { QString s; }' 'model may not use Qt'
link_case unlisted parts_nowhere 'int nowhere_fn() { return 0; }' 'libpictavo_parts_nowhere.a: no folder of the layering table'
mkdir -p "$tmp/empty_build/CMakeFiles"
expect "link: empty build folder" 1 "no folder library (libpictavo_*.a) found" links "$tmp/empty_build"

exit $failed
