#!/usr/bin/env bash
# ./run and ./test say what they do while they set up and build: the packages they install,
# that they configure and build, and the build's progress. With no terminal (a CI log) the
# progress comes as plain lines, one for each 5 % of the work and not one per file, and every
# compiler message stays. Each command runs on a copy of itself and its scripts, with cmake,
# ctest, dpkg-query, apt-get and sudo replaced by stand-ins (nothing is installed or built):
# one package is missing, and the build reports 200 steps and one warning.
# Usage: commands_output.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/tools" "$work/bin"
cp "$src/run" "$src/test" "$work/root/"
cp "$src/tools/setup.sh" "$src/tools/build_steps.sh" "$work/root/tools/"
cat >"$work/bin/cmake" <<'SH'
#!/bin/bash
case " $* " in
*" --build "*)
    for i in $(seq 1 200); do
        status="${NINJA_STATUS:-[%f/%t] }"
        status="${status//%f/$i}"
        status="${status//%t/200}"
        echo "${status}Building CXX object part$i.o"
        [ "$i" = 120 ] && echo "part120.cpp:3:1: warning: something to read"
    done
    ;;
esac
exit 0
SH
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ctest"
printf '#!/bin/sh\n[ "$3" = openbox ] && exit 1\necho "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\n[ "$1" = install ] && echo "Setting up openbox"\nexit 0\n' >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

fail=0
for cmd in run test; do
    out="$work/$cmd.log"
    (cd "$work/root" && PATH="$work/bin:$PATH" CMAKE_BUILD_PARALLEL_LEVEL=2 ./$cmd </dev/null >"$out" 2>&1) || true
    lines=$(grep -c '^\[ *[0-9]*%\] [0-9]*/200 Building' "$out" || true)
    for want in 'Installing 1 packages: openbox' 'Setting up openbox' 'Configuring a new build in' \
        'Building in .* with 2 jobs' '^\[100%\] 200/200 Building CXX object part200.o' \
        '^\[ 50%\] 100/200 ' 'part120.cpp:3:1: warning: something to read'; do
        if ! grep -q -- "$want" "$out"; then
            echo "$cmd: no line '$want' in its output:" >&2
            cat "$out" >&2
            fail=1
        fi
    done
    if [ "$lines" -lt 15 ] || [ "$lines" -gt 25 ]; then
        echo "$cmd: $lines progress lines for 200 build steps (wanted about 20):" >&2
        cat "$out" >&2
        fail=1
    fi
done
[ "$fail" = 0 ] && echo "commands_output: ok"
exit "$fail"
