// Cameras through Qt Multimedia.
#include "media/multimedia/Multimedia.h"

#include <mutex>

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QCoreApplication>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

namespace platform {
namespace {

// The framework's objects live on a thread of their own with an event loop; every call is
// carried out there and waited for, so callers on any thread (the interface's opening thread,
// the user-interface thread) never touch them directly and never wait for each other.
class TQtCameraBackend : public TCameraBackend {
  public:
    TQtCameraBackend() {
        Thread.setObjectName(QStringLiteral("camera"));
        // Context has no parent, as moveToThread requires, and serves as the receiver that brings
        // Run's functions onto the camera thread.
        Context = new QObject;
        Context->moveToThread(&Thread);
        Thread.start();
    }
    ~TQtCameraBackend() override {
        // Close needs the thread's event loop still running, so it comes before quit. Context goes
        // last, once the thread has ended and can't be using it.
        Close();
        Thread.quit();
        Thread.wait();
        delete Context;
    }

    std::vector<std::string> ListDevices() override {
        std::vector<std::string> names;
        Run([&] {
            Devices = QMediaDevices::videoInputs();
            for (const QCameraDevice& d : Devices) {
                // Only the names are capped at 256; Devices keeps the whole list, and a name's
                // position is the index that SelectDevice takes.
                if (names.size() >= 256) break;
                names.push_back(d.description().toStdString());
            }
        });
        return names;
    }

    bool SelectDevice(int index) override {
        bool ok = false;
        Run([&] {
            if (Devices.isEmpty()) Devices = QMediaDevices::videoInputs();
            // A bad index returns false before anything is closed, so a camera already selected
            // stays as it was.
            if (index < 0 || index >= Devices.size()) return;
            // CloseHere rather than Close: it leaves FrameSink alone, so a sink set earlier also
            // serves the new camera.
            CloseHere();
            Camera = new QCamera(Devices[index]);
            Session = new QMediaCaptureSession;
            Sink = new QVideoSink;
            Session->setCamera(Camera);
            Session->setVideoSink(Sink);
            // Direct connection runs Deliver on whichever thread emits the signal, which is why
            // Deliver takes SinkLock.
            QObject::connect(
                Sink, &QVideoSink::videoFrameChanged, Sink, [this](const QVideoFrame& frame) { Deliver(frame); },
                Qt::DirectConnection);
            ok = true;
        });
        return ok;
    }

    bool OfferFormat(int32_t width, int32_t height) override {
        bool ok = false;
        Run([&] {
            if (!Camera) return;
            QCameraFormat best;
            for (const QCameraFormat& f : Camera->cameraDevice().videoFormats()) {
                if (f.resolution() != QSize(width, height)) continue;
                // Ten frames a second when the format can, else the first of that size.
                if (best.isNull() || (f.minFrameRate() <= 10.0f && f.maxFrameRate() >= 10.0f)) best = f;
            }
            if (best.isNull()) return;
            Camera->setCameraFormat(best);
            ok = true;
        });
        return ok;
    }

    TCameraSize CurrentFormat() override {
        TCameraSize size;
        Run([&] {
            if (!Camera) return;
            QSize s = Camera->cameraFormat().resolution();
            // Until a format has been set the camera may report an empty size; the first format it
            // lists then stands in.
            if (s.isEmpty() && !Camera->cameraDevice().videoFormats().isEmpty())
                s = Camera->cameraDevice().videoFormats().first().resolution();
            size = TCameraSize{s.width(), s.height()};
        });
        return size;
    }

    void SetFrameSink(TCameraFrameSink sink) override {
        // Deliver holds the same lock while it calls the sink, so once this returns the old sink
        // is no longer running.
        std::lock_guard<std::mutex> lock(SinkLock);
        FrameSink = std::move(sink);
    }

    bool Start() override {
        bool ok = false;
        Run([&] {
            if (!Camera) return;
            Camera->start();
            // This catches only an error known as soon as start returns; a later failure is not
            // reported here.
            ok = Camera->error() == QCamera::NoError;
        });
        return ok;
    }

    void Stop() override {
        Run([&] {
            if (Camera) Camera->stop();
        });
    }

    void Close() override {
        Run([&] { CloseHere(); });
        // Taken only after Run has returned: CloseHere locks the same mutex on the camera thread,
        // so holding it across the blocking call would deadlock.
        std::lock_guard<std::mutex> lock(SinkLock);
        FrameSink = nullptr;
    }

  private:
    template <typename F> void Run(F&& f) {
        // A blocking queued call to the current thread would wait for itself forever, so work
        // already on the camera thread runs directly. Elsewhere the caller waits until f is done,
        // which lets the functions capture locals by reference.
        if (QThread::currentThread() == &Thread)
            f();
        else
            QMetaObject::invokeMethod(Context, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    void CloseHere() {
        {
            // A frame being delivered finishes before the objects go.
            std::lock_guard<std::mutex> lock(SinkLock);
            // The lock is released again before the camera stops, so a frame arriving during the
            // teardown can enter Deliver, see Closing and return instead of blocking.
            Closing = true;
        }
        if (Camera) Camera->stop();
        // The session goes first, as it refers to both the sink and the camera.
        delete Session;
        delete Sink;
        delete Camera;
        Session = nullptr;
        Sink = nullptr;
        Camera = nullptr;
        std::lock_guard<std::mutex> lock(SinkLock);
        Closing = false;
    }

    void Deliver(const QVideoFrame& frame) {
        // Held through the FrameSink call, so the sink must not call SetFrameSink or Close itself:
        // the mutex is not recursive.
        std::lock_guard<std::mutex> lock(SinkLock);
        if (Closing || !FrameSink) return;
        QImage img = frame.toImage();
        if (img.isNull()) return;
        if (img.format() != QImage::Format_ARGB32 && img.format() != QImage::Format_RGB32)
            img = img.convertToFormat(QImage::Format_RGB32);
        // The sink gets no stride, so rows must be packed. At 642 pixels a row needs 2568 bytes; a
        // stride of 2624 would skew the picture, and the copy removes the padding.
        if (img.bytesPerLine() != img.width() * 4) img = img.copy();
        // The pixels belong to the local img and are valid only during this call; a sink that
        // needs them longer must copy them.
        FrameSink(reinterpret_cast<const uint32_t*>(img.constBits()), img.width(), img.height());
    }

    QThread Thread;
    QObject* Context = nullptr;
    QList<QCameraDevice> Devices;
    QCamera* Camera = nullptr;
    QMediaCaptureSession* Session = nullptr;
    QVideoSink* Sink = nullptr;
    std::mutex SinkLock;
    bool Closing = false;
    TCameraFrameSink FrameSink;
};

} // namespace
} // namespace platform

platform::TCameraBackend* pictavo_multimedia_camera() { return new platform::TQtCameraBackend; }
