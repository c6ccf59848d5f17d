#!/usr/bin/env bash
# Writes the assembly of the program's lazily loaded libraries (x86-64): for every function that
# the folder libraries call in one of the shared libraries named, a stub of the same name that
# jumps through a table slot. The slot is empty until the first call, which goes to
# pictavo_lazy_bind (LazyLibraries.cpp): that loads the library (dlopen) and fills the slot.
# The program then starts without loading those libraries and everything they pull in; a
# library is loaded when its feature is first used.
# A library whose data (not functions) the program uses cannot be loaded late: that is an error.
# Usage: lazy_stubs.sh OUT.S LIBRARY.so... -- ARCHIVE.a...
set -euo pipefail
out="$1"
shift
libs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do libs+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
archives=("$@")

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# Every symbol the archives leave undefined.
for a in "${archives[@]}"; do nm -u "$a" 2>/dev/null; done | awk '$1 == "U" || $1 == "w" { print $2 }' | sort -u >"$tmp/undefined"

sonames=()
: >"$tmp/stubs"
for i in "${!libs[@]}"; do
    lib="${libs[$i]}"
    soname="$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')"
    [ -n "$soname" ] || soname="$(basename "$lib")"
    sonames+=("$soname")
    # Functions (and indirect functions) the library exports, and its data.
    nm -D --defined-only "$lib" | awk '$2 ~ /^[TtiWw]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u >"$tmp/func.$i"
    nm -D --defined-only "$lib" | awk '$2 ~ /^[BbDdGgRrSsVv]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u >"$tmp/data.$i"
    data="$(comm -12 "$tmp/undefined" "$tmp/data.$i")"
    if [ -n "$data" ]; then
        echo "lazy_stubs.sh: the program uses data of $soname, which cannot be loaded late:" >&2
        echo "$data" >&2
        exit 1
    fi
    # A function is taken from the first library named that exports it.
    comm -12 "$tmp/undefined" "$tmp/func.$i" | awk -v lib="$i" '{ print $1, lib }' >>"$tmp/stubs"
done
sort -u -k1,1 -s "$tmp/stubs" >"$tmp/stubs.sorted"

{
    echo "/* Written by app/lazy_stubs.sh: stubs of the lazily loaded libraries' functions. */"
    echo '    .section .note.GNU-stack,"",@progbits'
    echo "    .bss"
    echo "    .balign 8"
    echo "    .globl pictavo_lazy_table"
    echo "pictavo_lazy_table:"
    echo "    .zero $((8 * ($(wc -l <"$tmp/stubs.sorted") + 1)))"
    echo "    .section .rodata"
    echo "    .globl pictavo_lazy_count"
    echo "    .balign 4"
    echo "pictavo_lazy_count:"
    echo "    .long $(wc -l <"$tmp/stubs.sorted")"
    echo "    .globl pictavo_lazy_library_of"
    echo "pictavo_lazy_library_of:"
    awk '{ print "    .byte " $2 }' "$tmp/stubs.sorted"
    echo "    .byte 0"
    awk '{ print ".Lname" NR - 1 ": .asciz \"" $1 "\"" }' "$tmp/stubs.sorted"
    for i in "${!sonames[@]}"; do echo ".Lsoname$i: .asciz \"${sonames[$i]}\""; done
    echo "    .section .data.rel.ro"
    echo "    .balign 8"
    echo "    .globl pictavo_lazy_names"
    echo "pictavo_lazy_names:"
    awk '{ print "    .quad .Lname" NR - 1 }' "$tmp/stubs.sorted"
    echo "    .quad 0"
    echo "    .globl pictavo_lazy_sonames"
    echo "pictavo_lazy_sonames:"
    for i in "${!sonames[@]}"; do echo "    .quad .Lsoname$i"; done
    echo "    .quad 0"
    echo "    .text"
    # The first call of a stub: the argument registers (and %rax, the vector count of a variadic
    # call) are kept while the library is loaded, then the call goes on to the function.
    cat <<'EOF'
    .p2align 4
    .type pictavo_lazy_bind, @function
pictavo_lazy_bind:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl %r11d, %edi
    call pictavo_lazy_resolve@PLT
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .size pictavo_lazy_bind, .-pictavo_lazy_bind
EOF
    awk '{
        i = NR - 1
        print "    .p2align 4"
        print "    .globl " $1
        print "    .type " $1 ", @function"
        print $1 ":"
        print "    .cfi_startproc"
        print "    movq pictavo_lazy_table+" 8 * i "(%rip), %r11"
        print "    testq %r11, %r11"
        print "    jz 1f"
        print "    jmp *%r11"
        print "1:  movl $" i ", %r11d"
        print "    jmp pictavo_lazy_bind"
        print "    .cfi_endproc"
        print "    .size " $1 ", .-" $1
    }' "$tmp/stubs.sorted"
} >"$tmp/out.S"
mv "$tmp/out.S" "$out"
