/*
 * Finds a PCI board by vendor and device id in sysfs, maps its first region into the process and
 * gives bounds-checked access to its registers. BoardOpener picks the opener, whose OpenBoard
 * returns a window that the caller owns. ReadRegister and WriteRegister then check each access and
 * hand it to CopyOut or CopyIn, which touch the memory. The in-memory window shares these paths
 * and adds the board's side of them.
 */
#include "parts/connection/BoardWindow.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// An access of size bytes at pos is one of the allowed sizes and stays inside one register.
bool AccessFits(int32_t pos, int32_t size, bool write) {
    // Size 8 passes for writes only. Position 6 with size 2 ends at 8 and fits; position 6 with
    // size 4 would end at 10 and is refused.
    const bool sizeOk = size == 1 || size == 2 || size == 4 || (write && size == 8);
    return sizeOk && pos >= 0 && (pos % 8) + size <= 8;
}

// Device memory is read and written in one access of the register's width when aligned.
void CopyIn(volatile uint8_t* at, const void* source, int32_t size) {
    // An access can pass AccessFits and still be unaligned: position 2 with size 4 stays inside
    // its register but is not divisible by 4, so it goes out as four single-byte stores, lowest
    // address first.
    const auto addr = reinterpret_cast<uintptr_t>(at);
    if (addr % size == 0) {
        // The value goes through a local because source may have any alignment; the volatile store
        // then reaches the device as one access.
        if (size == 1) { uint8_t v; std::memcpy(&v, source, 1); *at = v; return; }
        if (size == 2) { uint16_t v; std::memcpy(&v, source, 2); *reinterpret_cast<volatile uint16_t*>(at) = v; return; }
        if (size == 4) { uint32_t v; std::memcpy(&v, source, 4); *reinterpret_cast<volatile uint32_t*>(at) = v; return; }
        uint64_t v;
        std::memcpy(&v, source, 8);
        *reinterpret_cast<volatile uint64_t*>(at) = v;
        return;
    }
    const auto* b = static_cast<const uint8_t*>(source);
    for (int32_t k = 0; k < size; ++k) at[k] = b[k];
}

void CopyOut(const volatile uint8_t* at, void* out, int32_t size) {
    const auto addr = reinterpret_cast<uintptr_t>(at);
    if (addr % size == 0) {
        if (size == 1) { const uint8_t v = *at; std::memcpy(out, &v, 1); return; }
        if (size == 2) { const uint16_t v = *reinterpret_cast<const volatile uint16_t*>(at); std::memcpy(out, &v, 2); return; }
        // Only size 4 is left here, since AccessFits refuses 8-byte reads.
        const uint32_t v = *reinterpret_cast<const volatile uint32_t*>(at);
        std::memcpy(out, &v, 4);
        return;
    }
    auto* b = static_cast<uint8_t*>(out);
    for (int32_t k = 0; k < size; ++k) b[k] = at[k];
}

// ---------------------------------------------------------------------------------------------
// The running system's PCI resource files.

class TMappedWindow : public TRegisterWindow {
  public:
    TMappedWindow(void* map, size_t length) : TRegisterWindow(static_cast<volatile uint8_t*>(map), length) {}
    // The window owns the mapping, so pointers into it die with the window.
    ~TMappedWindow() override { ::munmap(const_cast<uint8_t*>(Base), Length); }
};

std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// Base 0 accepts the 0x prefix that sysfs writes. Text that is missing or not a number gives all
// ones, which no 16-bit id can equal, so an unreadable device entry is passed over.
unsigned long long ParseNumber(const std::string& s) {
    try {
        return std::stoull(s, nullptr, 0);
    } catch (...) {
        return ~0ull;
    }
}

class TSysfsBoardOpener : public TBoardOpener {
  public:
    std::unique_ptr<TRegisterWindow> OpenBoard(uint16_t vendor, uint16_t device, size_t windowLength, int& result,
                                               std::string& detail) override {
        result = boNoBoard;
        std::error_code ec;
        // With the error code, a directory that cannot be opened gives an empty loop and ends in
        // "no board found" instead of an exception.
        for (const fs::directory_entry& e : fs::directory_iterator("/sys/bus/pci/devices", ec)) {
            if (ParseNumber(ReadLine(e.path() / "vendor")) != vendor ||
                ParseNumber(ReadLine(e.path() / "device")) != device)
                continue;
            // The first line of "resource": start, end and flags of the first region.
            std::istringstream first(ReadLine(e.path() / "resource"));
            std::string start, end, flags;
            first >> start >> end >> flags;
            // The result is still boNoBoard here. The first device with matching ids decides the
            // outcome; later ones are not tried.
            if (ParseNumber(start) == 0 || ParseNumber(start) == ~0ull) {
                detail = e.path().string() + ": no first region";
                return nullptr;
            }
            if (ParseNumber(flags) & 0x100) { // an I/O-space region
                result = boBadMemory;
                detail = e.path().string() + ": the first region is I/O space";
                return nullptr;
            }
            const std::string file = (e.path() / "resource0").string();
            const int fd = ::open(file.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
            if (fd < 0) {
                result = boUnreachable;
                detail = file + ": " + std::strerror(errno);
                return nullptr;
            }
            struct stat st {};
            size_t length = windowLength;
            // A request for 0x1000 bytes on a 0x400-byte resource maps 0x400, and Length then
            // bounds the register checks.
            if (::fstat(fd, &st) == 0 && st.st_size > 0 && size_t(st.st_size) < length) length = size_t(st.st_size);
            // MAP_SHARED carries stores through to the device, and the mapping stays valid after
            // the descriptor is closed.
            void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close(fd);
            if (map == MAP_FAILED) {
                result = boBadMemory;
                detail = file + ": " + std::strerror(errno);
                return nullptr;
            }
            result = boOpened;
            return std::make_unique<TMappedWindow>(map, length);
        }
        detail = "no board found";
        return nullptr;
    }
};

TBoardOpener* gOpener = nullptr;

} // namespace

bool TRegisterWindow::ReadRegister(int32_t pos, void* out, int32_t size) const {
    // The terms are widened before they are added, so a large position cannot wrap past the check.
    if (!AccessFits(pos, size, false) || size_t(kReadBase) + size_t(pos) + size_t(size) > Length) return false;
    CopyOut(Base + kReadBase + pos, out, size);
    return true;
}

bool TRegisterWindow::WriteRegister(int32_t pos, const void* source, int32_t size) {
    if (!AccessFits(pos, size, true) || size_t(kWriteBase) + size_t(pos) + size_t(size) > Length) return false;
    CopyIn(Base + kWriteBase + pos, source, size);
    return true;
}

// The base class is built before Memory exists, so it starts with null and 0 and gets the real
// buffer in the body. Memory must not be resized afterwards, or Base would dangle.
TMemoryRegisterWindow::TMemoryRegisterWindow(size_t length) : TRegisterWindow(nullptr, 0), Memory(length, 0) {
    Base = Memory.data();
    Length = Memory.size();
}

// Plays the board by filling what ReadRegister returns; a position outside the window is ignored.
void TMemoryRegisterWindow::SetReadRegister32(int32_t pos, uint32_t value) {
    if (pos >= 0 && size_t(kReadBase + pos) + 4 <= Length) CopyIn(Base + kReadBase + pos, &value, 4);
}

// Returns what WriteRegister stored, or 0 outside the window.
uint32_t TMemoryRegisterWindow::WriteRegister32(int32_t pos) const {
    uint32_t v = 0;
    if (pos >= 0 && size_t(kWriteBase + pos) + 4 <= Length) CopyOut(Base + kWriteBase + pos, &v, 4);
    return v;
}

TBoardOpener& BoardOpener() {
    static TSysfsBoardOpener system;
    return gOpener ? *gOpener : system;
}

// The pointer is not owned, so the opener must outlive its use or be replaced with null first.
void InstallBoardOpener(TBoardOpener* opener) { gOpener = opener; }
