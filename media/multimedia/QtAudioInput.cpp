// The desktop's sound input through Qt Multimedia.
#include "media/multimedia/Multimedia.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QThread>

namespace {

// The desktop's default input through Qt Multimedia; the captured bytes arrive with the source's
// readyRead on the user-interface thread.
class TQtAudioInput : public TAudioInput {
public:
    ~TQtAudioInput() override { Close(); }
    bool Open(const TWaveFormat& format, TSink sink) override {
        Close();
        QAudioDevice device = QMediaDevices::defaultAudioInput();
        // The sound server's device list arrives shortly after the first question.
        for (QElapsedTimer t; device.isNull() && (t.isValid() || (t.start(), true)) && t.elapsed() < 2000;) {
            // The wait needs events processed, since the device list may arrive through them; user
            // input is held back so that a click can't re-enter the program meanwhile. The timer
            // starts only when the first answer is null, and the wait gives up after about two
            // seconds.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            QThread::msleep(5);
            device = QMediaDevices::defaultAudioInput();
        }
        if (device.isNull()) return false;
        QAudioFormat f;
        f.setSampleRate(int(format.SamplesPerSec));
        f.setChannelCount(format.Channels);
        f.setSampleFormat(format.EightBit() ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        Source = std::make_unique<QAudioSource>(device, f);
        Sink = std::move(sink);
        return true;
    }
    void Start() override {
        if (!Source) return;
        // After Stop the source is only suspended, so it is resumed and its existing readyRead
        // connection goes on serving.
        if (Source->state() == QAudio::SuspendedState) {
            Source->resume();
            return;
        }
        // A second Start while recording does nothing, which keeps readyRead from being connected
        // twice and each block from being delivered twice.
        if (Io) return;
        Io = Source->start();
        if (!Io) return;
        // Io belongs to the source. As the connection's context object it also ends the connection
        // when it is destroyed, so the captured this is not used afterwards.
        QObject::connect(Io, &QIODevice::readyRead, Io, [this] {
            const QByteArray got = Io->readAll();
            if (!got.isEmpty() && Sink) Sink(reinterpret_cast<const uint8_t*>(got.constData()), got.size());
        });
    }
    void Stop() override {
        // Io stays set, which keeps the stream ready for Start; only Close ends it.
        if (Source && Io) Source->suspend();
    }
    void Close() override {
        if (Source) Source->stop();
        Io = nullptr;
        Source.reset();
        Sink = nullptr;
    }

private:
    std::unique_ptr<QAudioSource> Source;
    QIODevice* Io = nullptr;
    TSink Sink;
};

} // namespace

TAudioInput* pictavo_multimedia_audio_input() { return new TQtAudioInput; }
