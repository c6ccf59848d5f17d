// Parts handed between running instances of the program over their local channel
// (platform/InstanceChannel.h): a part dragged from one instance's window onto another's, a part
// copied in one and pasted in another, and the requests "bring to front", "stop" and "identify".
//
// A drag carries no part and no file name: its data names the source instance and a one-time
// token, and the receiving instance fetches the part with the token over the channel. The part
// travels in the part-file form (a document file of its own, as bytes).
#pragma once

#include <QByteArray>

#include <memory>
#include <string>

class QMimeData;
class TMainForRunF;
class TObj;

namespace platform {
class TInstanceChannel;
}

// This process's instance id (a channel token, made once).
const std::string& OwnInstanceId();

// The part-file form of a part: a stand-alone copy saved as a document, as bytes (empty when it
// cannot be written). withInk: the part is the board, whose drawings of every page become image
// parts of the copy.
QByteArray PartFileBytes(TObj* part, bool withInk);
// A new document root read from part-file bytes, or null.
TObj* PartFromFileBytes(const QByteArray& bytes);

// ---- the drag's data ----
// What the program's own drag carries: "<instance id>:<token>:<kind>".
QByteArray DragPayload(const std::string& token, int kind);
struct TDragSource {
    std::string Instance, Token;
    int Kind = 0;
};
// The drag's data read back; false when it is not of that form.
bool ParseDragPayload(const QByteArray& payload, TDragSource& out);

// ---- the sending side ----
// Offers part for the drag that starts: the token another instance fetches it with (once).
// fromMain: the drag started in the main window.
std::string OfferDraggedPart(TObj* part, bool fromMain);
// The drag ended: taken (the target accepted it) keeps the offer for the receiver's fetch for a
// while; otherwise the offer is withdrawn.
void EndDragOffer(const std::string& token, bool taken);
// Whether a token is still on offer.
bool DragOffered(const std::string& token);

// ---- the receiving side ----
// Fetches the part of another instance's drag; null when refused or unreachable.
TObj* FetchDraggedPart(const std::string& instance, const std::string& token);
// Tells the source that its drag was not taken (it then opens the part itself).
void RefuseDraggedPart(const std::string& instance, const std::string& token);
// Fetches the part another instance copied to the clipboard under token; null when it is gone.
TObj* FetchClipPart(const std::string& instance, const std::string& token);

// ---- the instance's end of the channel ----
// Whether a part may be dropped now: not while a modal dialog or panel is open or the main form
// runs a queued command.
bool InstanceBusy(TMainForRunF& form);
// Starts (and stops) the channel of the main form's instance. The channel is off when the
// runtime folder cannot be used; transfers then fall back as for a busy receiver.
bool StartInstanceChannel(TMainForRunF& form);
// Stops the channel when form is the one it answers for.
void StopInstanceChannel(TMainForRunF& form);
platform::TInstanceChannel* InstanceChannel();
