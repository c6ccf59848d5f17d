#include "model/RestTrim.h"

#include "model/Image.h"

#include <malloc.h>

#include <algorithm>
#include <utility>


namespace {

std::vector<std::function<void()>>& Releases() {
    static std::vector<std::function<void()>> releases;
    return releases;
}

// The live thread buffers. Leaked on purpose: buffers of threads that end during the program's
// exit unregister after every static has gone.
struct TScratchRegistry {
    std::mutex Lock;
    std::vector<TRestScratchBase*> Buffers;
};
TScratchRegistry& Scratches() {
    static auto* registry = new TScratchRegistry;
    return *registry;
}

} // namespace

void TRestScratchBase::Register() {
    TScratchRegistry& r = Scratches();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Buffers.push_back(this);
}

void TRestScratchBase::Unregister() {
    TScratchRegistry& r = Scratches();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Buffers.erase(std::remove(r.Buffers.begin(), r.Buffers.end(), this), r.Buffers.end());
}

void AddRestRelease(std::function<void()> release) {
    if (release) Releases().push_back(std::move(release));
}

TRestRelease ReleaseAtRest() {
    TRestRelease done;
    for (const auto& release : Releases()) {
        release();
        ++done.Releases;
    }
    {
        // A buffer held by a job now stays; the next rest empties it.
        TScratchRegistry& r = Scratches();
        std::lock_guard<std::mutex> lock(r.Lock);
        for (TRestScratchBase* b : r.Buffers) {
            if (!b->InUse.try_lock()) continue;
            b->Empty();
            b->InUse.unlock();
            ++done.Scratches;
        }
    }
    // The memory of large rasters kept for the next ones (the releases above may have added).
    ReleaseSpareRasters();
    // Every arena's free chunks; the free top of the main heap (app/main.cpp makes it the one
    // heap of every thread, since a thread heap's free top stays resident).
    ::malloc_trim(0);
    return done;
}
