// A fake device behind the link-library protocol, built as a loadable module for the connection
// tests. It has two variables: "count" (int32, 1 element) and "level" (double, 4 elements). Its
// run loop answers a change notice of "count" by setting level[k] = count * (k + 1) / 2 and
// calling back for "level"; a count of -7 makes it call back with indexes that do not exist.
// Every command is appended to the file named by FAKE_LINK_LOG ("<code>:<index>" lines).
//
// Variants (one module each): FAKE_BAD_VERSION reports a version without the protocol's mark,
// FAKE_HANG never leaves its run, FAKE_BAD_TYPE describes "level" with type 5, FAKE_NAMES
// reports its variables as "p@count" and "@p@level".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "parts/connection/LinkProtocol.h"

namespace {

struct TDevice {
    TLinkCallback Callback = nullptr;
    void* Context = nullptr;
    int32_t* Count = nullptr;
    double* Level = nullptr;
    std::atomic<bool> Stop{false};
    std::atomic<bool> CountChanged{false};
};

TDevice gDevice;

void Log(int cmd, int index) {
    const char* path = std::getenv("FAKE_LINK_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%d:%d\n", cmd, index);
        std::fclose(f);
    }
}

#ifdef FAKE_NAMES
const char* const kNames[2] = {"p@count", "@p@level"};
#else
const char* const kNames[2] = {"count", "level"};
#endif

void Run() {
    while (!gDevice.Stop.load()) {
        if (gDevice.CountChanged.exchange(false) && gDevice.Count && gDevice.Level) {
            const int32_t c = *gDevice.Count;
            if (c == -7) {
                gDevice.Callback(gDevice.Context, 99);
                gDevice.Callback(gDevice.Context, -1);
            } else {
                for (int k = 0; k < 4; ++k) gDevice.Level[k] = c * (k + 1) / 2.0;
                gDevice.Callback(gDevice.Context, 1);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#ifdef FAKE_HANG
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
#endif
}

} // namespace

extern "C" __attribute__((visibility("default"))) void CommToZ_IF(TLinkCommandBlock* b) {
    Log(b->Cmd, b->Index);
    switch (b->Cmd) {
    case kLinkCmdVersion:
#ifdef FAKE_BAD_VERSION
        b->Ptr = const_cast<char*>("FakeDevice 1.0");
#else
        b->Ptr = const_cast<char*>("FakeDevice CommToZ 1.0");
#endif
        break;
    case kLinkCmdRegister:
        gDevice.Callback = reinterpret_cast<TLinkCallback>(b->Ptr);
        gDevice.Context = reinterpret_cast<void*>(b->Value);
        gDevice.Stop = false;
        b->Ptr = &gDevice;
        b->Value = 2;
        break;
    case kLinkCmdDescribe:
        if (b->Index == 0 || b->Index == 1) {
            const int i = b->Index;
            b->Ptr = const_cast<char*>(kNames[i]);
#ifdef FAKE_BAD_TYPE
            b->Index = i == 0 ? kLinkTypeInt32 : 5;
#else
            b->Index = i == 0 ? kLinkTypeInt32 : kLinkTypeDouble;
#endif
            b->Value = i == 0 ? 1 : 4;
        }
        break;
    case kLinkCmdBind:
        if (b->Index == 0) gDevice.Count = reinterpret_cast<int32_t*>(b->Value);
        if (b->Index == 1) gDevice.Level = reinterpret_cast<double*>(b->Value);
        break;
    case kLinkCmdRun:
        Run();
        break;
    case kLinkCmdStop:
        gDevice.Stop = true;
        break;
    case kLinkCmdClose:
        gDevice.Count = nullptr;
        gDevice.Level = nullptr;
        gDevice.Callback = nullptr;
        break;
    case kLinkCmdChanged:
        if (b->Index == 0) gDevice.CountChanged = true;
        break;
    default:
        break;
    }
}
