/*
 * Plays a source through a QAudioSink that is created, used and deleted on a thread of its own.
 * Open starts that thread and builds the sink there through Context, an object moved to it; the
 * sink then reads from TPullIo, which pulls from the source. Close takes this down in reverse.
 * Open and Close block until the audio thread has answered, so calling them on that thread would
 * deadlock.
 */
#include "media/QtAudioDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <limits>

namespace {

// The sink's pull side: hands the source's bytes to the sink on the audio thread.
class TPullIo : public QIODevice {
public:
    explicit TPullIo(TAudioSource* source) : Source(source) {}
    bool isSequential() const override { return true; }
    // The source reports no length, so a constant large figure keeps the device from looking
    // empty.
    qint64 bytesAvailable() const override { return std::numeric_limits<int>::max(); }

protected:
    qint64 readData(char* data, qint64 max) override {
        return Source->Pull(reinterpret_cast<uint8_t*>(data), max);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TAudioSource* Source;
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
        Thread = new QThread;
        Thread->setObjectName("audio output");
        Thread->start();
        Context = new QObject;
        Context->moveToThread(Thread);
        bool ok = false;
        // About 46 ms of sound at 44.1 kHz stereo: well inside the 8 blocks the mixer keeps
        // between the play position and the blocks it rewrites.
        const int bufferBytes = int(format.AvgBytesPerSec / 20) & ~3;
        // Waiting for the lambda keeps the captured locals alive while it runs, and ok is set
        // before it is read.
        QMetaObject::invokeMethod(
            Context,
            [&] {
                Io = new TPullIo(source);
                Io->open(QIODevice::ReadOnly);
                Sink = new QAudioSink(device, f);
                if (bufferBytes > 0) Sink->setBufferSize(bufferBytes);
                Sink->start(Io);
                ok = Sink->error() == QAudio::NoError && Sink->state() != QAudio::StoppedState;
            },
            Qt::BlockingQueuedConnection);
        // A sink that failed to start is taken down with its thread, leaving the object ready for
        // another Open.
        if (!ok) Close();
        return ok;
    }

    void Close() override {
        if (!Thread) return;
        QMetaObject::invokeMethod(
            Context,
            [this] {
                // The sink reads from Io, so it is stopped and deleted first.
                if (Sink) Sink->stop();
                delete Sink;
                delete Io;
                Sink = nullptr;
                Io = nullptr;
            },
            Qt::BlockingQueuedConnection);
        Thread->quit();
        Thread->wait();
        // Once the thread has ended, it can handle no more events for Context, so deleting it from
        // here is allowed.
        delete Context;
        delete Thread;
        Context = nullptr;
        Thread = nullptr;
    }

    void SetPaused(bool paused) override {
        if (!Thread) return;
        // Queued without waiting; a Close that follows is queued behind it, so this lambda still
        // finds its object alive.
        QMetaObject::invokeMethod(Context, [this, paused] {
            if (!Sink) return;
            if (paused) Sink->suspend();
            else Sink->resume();
        });
    }

private:
    QThread* Thread = nullptr;
    QObject* Context = nullptr;
    QAudioSink* Sink = nullptr;
    TPullIo* Io = nullptr;
};

} // namespace

std::unique_ptr<TAudioDevice> MakeQtAudioDevice() { return std::make_unique<TQtAudioDevice>(); }
