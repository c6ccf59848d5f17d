// Drawing the part tree into rasters: the draw item, the globals the drawing calls keep while
// they run, and the seams to the layers that draw what the store does not know (board page
// drawings, connector symbols). The TObj members are declared in Obj.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/Obj.h"
#include "model/ObjTransform.h"

class TImg;
struct TTransformedSamples;

// One drawn part of a drawing call, in drawing order (pre-order, bottom layer first).
struct TDrawItem {
    TRect Rect;          // the part's rectangle in the view frame
    TObj* Part = nullptr;
    int Layer = 0;       // layer on the parent's current page
    ObjTransform Xform;  // view <-> part's local frame
};

// A frame's preparation: the parts about to be drawn are added one by one (as TObj::DrawItem
// would draw them), their kinds queue page reads and jobs, and Run reads the queued pages and
// does the jobs on the worker threads (all in one round, the costliest first, so that no worker
// is left with a large one at the end), then commits each job's result on the calling thread in
// the order added. The frame then draws as usual, finding the pages read and the results kept.
// While the transformed draws are held to one thread (SetTransformThreads(1)) the jobs run on
// the calling thread as well.
// The pixels are those of the frame drawn without it.
class TDrawPrep {
  public:
    struct TJob {
        std::function<void()> Work;    // on any thread: no parts, windows or container caches
        std::function<void()> Commit;  // on the calling thread, after every job's work
        int64_t Cost = 0;              // about how long the work takes (bytes it reads or makes)
        // Work that pays only beside more of its kind on other threads (the frame would draw the
        // same faster without it): dropped, work and commit, when the frame's jobs run on one
        // thread or it has no other such job.
        bool Beside = false;
    };
    void Add(TObj* part, TImg* img, const TRect& clipRect, const ObjTransform& xform, TObj* viewRoot, double sx,
             double sy);
    void Run();
    std::vector<TJob> Jobs;
    // Bytes of results the jobs queued so far will keep (kinds check the budget with them).
    int64_t Bytes = 0;
    // Of those, bytes in fresh memory (not taken over from results kept before).
    int64_t FreshBytes = 0;
};

// A frame drawn by TObj::Draw or a window's display list (TFrameBlendQueue below) while its
// draws may use threads queues the blends of pictures' kept samples onto its raster, and does
// them together, the raster split in bands of rows over the work pool, before anything else
// draws into that raster (another part's draw, a layer, the end of the frame). Each band blends
// the queued samples in queue order: the pixels are those of the blends done one by one.
// Blends the samples onto dest at the opacity: queued when dest is the raster of the frame
// being drawn (and its queue is not held off), else at once.
void BlendKeptSamples(const TTransformedSamples& samples, TImg& dest, int opacity);
// Does the blends queued so far. Called before anything else draws into the frame's raster and
// before queued samples change or go.
void FlushFrameBlends();

struct TFrameBlends;
// While one lives, the frame drawn into target on this thread takes the blends of kept samples
// into its queue (while its draws may use threads; else they are done at once); they are done
// when it goes at the latest. A queue further out is done first (this frame may remake the
// samples it holds) and taken up again after.
class TFrameBlendQueue {
  public:
    explicit TFrameBlendQueue(TImg* target);
    ~TFrameBlendQueue();
    TFrameBlendQueue(const TFrameBlendQueue&) = delete;
    TFrameBlendQueue& operator=(const TFrameBlendQueue&) = delete;

  private:
    std::unique_ptr<TFrameBlends> Own;
    TFrameBlends* Outer;
};

// Pens and buckets: the parts that carry a style for their parent (they draw only into icons, are
// never drawn as parts of their own and go with the part whose style they are).
bool IsPenOrBucket(const TObj* part);

// Set while TObj::Draw / DrawUnder (and DrawChildren around its page switch) run.
extern uint8_t DrawingInProgress;
// The raster an icon is being rendered into (pen and bucket parts draw only into it), or null.
extern TImg* IconTargetImg;

