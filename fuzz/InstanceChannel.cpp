// Bytes another process writes to an instance's channel socket: read as they arrive (in pieces
// of any size), answered through the checks every request passes, and read as an answer by the
// asking side. Only whole, well-formed requests reach the handler, and only with a token body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/InstanceChannel.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the size of the pieces the socket delivers.
    const size_t piece = size_t(data[0] % 16) + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray got;
    TChannelMessage request;
    TParseState state = TParseState::NeedMore;
    for (qsizetype at = 0; at < bytes.size() && state == TParseState::NeedMore; at += qsizetype(piece)) {
        got += bytes.mid(at, qsizetype(piece));
        state = ParseRequest(got, request);
    }
    if (state == TParseState::Complete) {
        if (request.Body.size() > kMaxRequestBody) std::abort();
        const TChannelMessage answer = AnswerRequest(request, [](const TChannelMessage& r) {
            const bool token = IsChannelToken(r.Body);
            if (!token && !r.Body.isEmpty()) std::abort(); // a body that is no token got through
            return TChannelMessage{cpDone, {}};
        });
        if (answer.Type != cpDone && answer.Type != cpRefused) std::abort();
        // What the answer looks like to the asking side.
        TChannelMessage back;
        if (ParseReply(EncodeReply(answer.Type, answer.Body), back) != TParseState::Complete || back.Type != answer.Type)
            std::abort();
    }
    TChannelMessage reply;
    if (ParseReply(bytes, reply, 1 << 16) == TParseState::Complete && reply.Body.size() > (1 << 16)) std::abort();
    return 0;
}
