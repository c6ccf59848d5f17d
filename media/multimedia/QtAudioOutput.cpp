// The desktop's sound output through Qt Multimedia (QAudioSink on the default output, which
// reaches PulseAudio or PipeWire). The sink lives on an audio thread of its own, which pulls from
// the source and writes into the sink's free space.
#include "media/multimedia/Multimedia.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The audio thread: opens the sink on the default output, then keeps writing what the source
// gives into the sink's free space until it is told to stop. Pausing suspends the sink.
class TAudioThread : public QThread {
public:
    TAudioThread(const QAudioDevice& device, const QAudioFormat& format, int bufferBytes, TAudioSource* source)
        : Device(device), Format(format), BufferBytes(bufferBytes), Source(source) {}

    // Waits until the sink is open; false when it could not be.
    bool WaitOpen() {
        for (;;) {
            const int s = State.load(std::memory_order_acquire);
            if (s != 0) return s == 1;
            QThread::msleep(1);
        }
    }
    void Stop() { Stopping.store(true, std::memory_order_release); }
    void SetPaused(bool paused) { PauseWanted.store(paused, std::memory_order_release); }

protected:
    void run() override {
        QAudioSink sink(Device, Format);
        if (BufferBytes > 0) sink.setBufferSize(BufferBytes);
        QIODevice* io = sink.start();
        if (!io || sink.error() != QAudio::NoError) {
            State.store(2, std::memory_order_release);
            return;
        }
        State.store(1, std::memory_order_release);
        QByteArray chunk;
        bool paused = false;
        // A period of a few milliseconds: the sink's buffer holds several of them.
        const int sleepMs = 4;
        while (!Stopping.load(std::memory_order_acquire)) {
            const bool wanted = PauseWanted.load(std::memory_order_acquire);
            if (wanted != paused) {
                paused = wanted;
                if (paused) sink.suspend();
                else sink.resume();
            }
            if (!paused) {
                const qsizetype free = sink.bytesFree() & ~qsizetype(3);
                if (free > 0) {
                    chunk.resize(free);
                    const int64_t got = Source->Pull(reinterpret_cast<uint8_t*>(chunk.data()), free);
                    if (got > 0) io->write(chunk.constData(), got);
                }
            }
            QThread::msleep(sleepMs);
        }
        sink.stop();
    }

private:
    QAudioDevice Device;
    QAudioFormat Format;
    int BufferBytes;
    TAudioSource* Source;
    std::atomic<int> State{0};   // 0 opening, 1 open, 2 failed
    std::atomic<bool> Stopping{false};
    std::atomic<bool> PauseWanted{false};
};

class TQtAudioDevice : public TAudioDevice {
public:
    ~TQtAudioDevice() override { Close(); }

    bool Open(const TWaveFormat& format, TAudioSource* source) override {
        Close();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        QAudioFormat f;
        f.setSampleRate(int(format.SamplesPerSec));
        f.setChannelCount(format.Channels == 2 ? 2 : 1);
        f.setSampleFormat(format.EightBit() ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        // About 46 ms of sound: well inside the 8 blocks (93 ms) the mixer keeps between the
        // play position and the blocks it rewrites.
        const int bufferBytes = int(format.AvgBytesPerSec / 20) & ~3;
        Thread = std::make_unique<TAudioThread>(device, f, bufferBytes, source);
        Thread->setObjectName("audio output");
        Thread->start();
        if (!Thread->WaitOpen()) {
            Close();
            return false;
        }
        return true;
    }

    void Close() override {
        if (!Thread) return;
        Thread->Stop();
        Thread->wait();
        Thread.reset();
    }

    void SetPaused(bool paused) override {
        if (Thread) Thread->SetPaused(paused);
    }

private:
    std::unique_ptr<TAudioThread> Thread;
};

} // namespace

TAudioDevice* pictavo_multimedia_audio_output() { return new TQtAudioDevice; }
