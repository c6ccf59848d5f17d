// The FPGA board of connection parts: its register window (read registers from offset 0x100,
// write registers from 0x200) and the opener that finds the board and maps the window.
//
// The program installs nothing: on Linux the board is reached through the PCI resource file
// the kernel already offers (/sys/bus/pci/devices/<address>/resource0), which the administrator
// makes readable and writable for the user (for example by a udev rule). Tests install an
// opener that hands out a window in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TRegisterWindow {
  public:
    static constexpr int32_t kReadBase = 0x100;
    static constexpr int32_t kWriteBase = 0x200;

    virtual ~TRegisterWindow() = default;
    TRegisterWindow(const TRegisterWindow&) = delete;
    TRegisterWindow& operator=(const TRegisterWindow&) = delete;

    // Reads size bytes (1, 2 or 4) of read register pos into out. An access that crosses an
    // 8-byte register ((pos mod 8) + size above 8), a negative position, another size or one
    // outside the window is refused: false and nothing read.
    bool ReadRegister(int32_t pos, void* out, int32_t size) const;
    // Writes size bytes (1, 2, 4 or 8) to write register pos, refused the same way.
    bool WriteRegister(int32_t pos, const void* source, int32_t size);

  protected:
    TRegisterWindow(volatile uint8_t* base, size_t length) : Base(base), Length(length) {}
    volatile uint8_t* Base;
    size_t Length;
};

// A window in ordinary memory (tests and the board's stand-in).
class TMemoryRegisterWindow : public TRegisterWindow {
  public:
    explicit TMemoryRegisterWindow(size_t length = 0x400);
    // The bytes of the window, as the board's side sees them.
    volatile uint8_t* Bytes() { return Base; }
    void SetReadRegister32(int32_t pos, uint32_t value);
    uint32_t WriteRegister32(int32_t pos) const;

  private:
    std::vector<uint8_t> Memory;
};

// Results of opening a board.
enum TBoardOpenResult {
    boOpened = 0,
    boUnreachable = 2, // the device cannot be opened (no access)
    boNoBoard = 3,     // no such board, or its first base address register is 0
    boBadMemory = 4,   // its first region is I/O space, or cannot be mapped
};

class TBoardOpener {
  public:
    virtual ~TBoardOpener() = default;
    // Maps the first memory region (at most windowLength bytes) of the first board with these
    // ids; result says why there is none. detail: a line for the console on failure.
    virtual std::unique_ptr<TRegisterWindow> OpenBoard(uint16_t vendor, uint16_t device, size_t windowLength,
                                                       int& result, std::string& detail) = 0;
};

// The opener in use: the installed one, or the PCI resource files of the running system.
TBoardOpener& BoardOpener();
// Installs an opener (null restores the system's); the caller keeps ownership.
void InstallBoardOpener(TBoardOpener* opener);
