// The audio output behind the mixer and the preview player: a device that plays what it pulls
// from a source, on a thread of its own. Two devices exist: the desktop's sound through Qt
// Multimedia (the multimedia module, media/multimedia/Multimedia.h) and a null device driven by a test clock (NullAudioDevice.h).
#pragma once

#include "media/SoundStream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What a device plays. Pull is called on the device's thread: it fills dst with up to n bytes
// and returns how many it gave (0: nothing more to play). It takes no lock.
class TAudioSource {
public:
    virtual ~TAudioSource() = default;
    virtual int64_t Pull(uint8_t* dst, int64_t n) = 0;
};

class TAudioDevice {
public:
    virtual ~TAudioDevice() = default;
    // Starts playing the source in the format; false when the output cannot be opened.
    virtual bool Open(const TWaveFormat& format, TAudioSource* source) = 0;
    // Stops playing; the source is not pulled from afterwards.
    virtual void Close() = 0;
    // Holds or continues the output; a held output does not pull.
    virtual void SetPaused(bool paused) = 0;
};

using TAudioDeviceFactory = std::function<std::unique_ptr<TAudioDevice>()>;

// The devices the mixer and the preview player open: the desktop's (Qt Multimedia) unless a
// test installed another factory. Setting null restores the desktop's.
void SetAudioDeviceFactory(TAudioDeviceFactory factory);
std::unique_ptr<TAudioDevice> MakeAudioDevice();

// A ring of bytes played endlessly: the mixer's ring. The count of bytes pulled is the play
// position (atomic; read by the refill on the user-interface thread).
class TRingSource : public TAudioSource {
public:
    TRingSource(const uint8_t* ring, int64_t size) : Ring(ring), RingSize(size) {}
    int64_t Pull(uint8_t* dst, int64_t n) override;
    uint64_t Played() const { return PlayedBytes.load(std::memory_order_acquire); }
    void Rewind() { PlayedBytes.store(0, std::memory_order_release); }

private:
    const uint8_t* Ring;
    int64_t RingSize;
    std::atomic<uint64_t> PlayedBytes{0};
};

// A buffer played once or endlessly: the preview player's.
class TBufferSource : public TAudioSource {
public:
    TBufferSource(std::vector<uint8_t> bytes, bool loop) : Bytes(std::move(bytes)), Loop(loop) {}
    int64_t Pull(uint8_t* dst, int64_t n) override;
    bool Finished() const { return Done.load(std::memory_order_acquire); }

private:
    std::vector<uint8_t> Bytes;
    bool Loop;
    size_t At = 0;
    std::atomic<bool> Done{false};
};

// Sound handed over while it plays (the media import's test play): the user-interface thread
// appends, the device's thread pulls. A ring with one writer and one reader, without a lock; a
// pull that finds it empty gives nothing and the device waits for more.
class TStreamSource : public TAudioSource {
public:
    explicit TStreamSource(size_t capacity);
    // Copies as many of the n bytes as there is room for; returns how many it took.
    size_t Append(const uint8_t* bytes, size_t n);
    size_t Room() const;
    int64_t Pull(uint8_t* dst, int64_t n) override;
    // Bytes appended, and bytes the device has pulled of them.
    uint64_t Appended() const { return Written.load(std::memory_order_acquire); }
    uint64_t Played() const { return Read.load(std::memory_order_acquire); }

private:
    std::vector<uint8_t> Ring;
    std::atomic<uint64_t> Written{0}, Read{0};
};
