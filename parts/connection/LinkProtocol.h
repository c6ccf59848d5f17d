// The link-library protocol of connection parts: what passes between the program and a link
// library. A link library is a shared object with one exported C function, CommToZ_IF, that
// takes the address of a command block and returns nothing. A library's author may include this
// header on its own (it needs only the C standard headers).
//
// The command block has pointer-sized fields, so that addresses (texts, the callback, the
// library's handle, the variables' buffers) fit on a 64-bit system. With the usual alignment of
// a 64-bit Linux system the fields lie at 0 (Cmd), 8 (Ptr), 16 (Index) and 24 (Value).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Command codes, in the order the program sends them.
enum {
    kLinkCmdVersion = 0,  // Ptr <- address of a NUL-terminated version text containing "CommToZ"
    kLinkCmdRegister = 1, // Ptr = callback, Value = callback context; Ptr <- library handle,
                          // Value <- number of variables
    kLinkCmdDescribe = 2, // Ptr = library handle, Index = i; Ptr <- address of the NUL-terminated
                          // name, Index <- type (0 int32, 1 double), Value <- element count
    kLinkCmdBind = 3,     // Ptr = library handle, Index = i, Value = address of the variable's
                          // element buffer (count elements of its type)
    kLinkCmdRun = 4,      // Ptr = library handle, Value = the worker thread's id; returns when
                          // the library's run ends (on the worker thread)
    kLinkCmdStop = 5,     // ends the run
    kLinkCmdClose = 6,    // after the worker thread ended: the library lets go of everything
    kLinkCmdChanged = 7,  // Index = i: the program changed the values of variable i
};

// Variable types of command 2.
enum {
    kLinkTypeInt32 = 0,
    kLinkTypeDouble = 1,
};

typedef struct TLinkCommandBlock {
    int32_t Cmd;
    void* Ptr;
    int32_t Index;
    intptr_t Value;
} TLinkCommandBlock;

// The callback a library calls, on any of its threads, after it changed the values of its
// bound variable index; context is the Value the program passed in command 1.
typedef void (*TLinkCallback)(void* context, int32_t index);

// The library's entry point.
typedef void (*TLinkEntry)(TLinkCommandBlock* block);

#define LINK_ENTRY_NAME "CommToZ_IF"

#ifdef __cplusplus
}
#endif
