/*
 * Links a part's script variables to a link library or an FPGA board. StartLink opens the outside
 * end, binds the named cells by index and, once that succeeded, starts a worker thread that runs
 * the library or polls the board. A change from outside goes into the bound cell on the thread
 * that noticed it, is queued by index, and reaches the cell's listeners through DeliverNotices; a
 * change from the program goes out through NotifyVarChanged. The part, the worker and the library
 * callback meet only in the shared session, and StopLink takes the pieces down in an order that
 * allows for library code still running.
 */
#include "parts/connection/ConnectObjData.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <pthread.h>

#include "model/Host.h"
#include "imaging/KindIcon.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/VFile.h"
#include "model/WorkerGate.h"
#include "parts/connection/BoardWindow.h"

// ---------------------------------------------------------------------------------------------
// The session: what the part, its worker thread and the library's callbacks share. The part
// holds it, and so does the worker thread; a session whose worker had to be left running is
// kept for the rest of the process, because the library may still call back with its address.

namespace {

// The buffer a library variable lives in: count elements of int32 or double.
struct TLinkBuffer {
    int Type = 0;  // kLinkTypeInt32 or kLinkTypeDouble
    std::vector<int32_t> Ints;
    std::vector<double> Doubles;

    // Sizes and zeroes the storage once per binding. Bind hands the address from Data() to the
    // library, so calling Make again on a bound buffer could leave the library with a dead
    // pointer.
    void Make(int type, int32_t count) {
        Type = type;
        if (type == kLinkTypeInt32) Ints.assign(size_t(count), 0);
        else Doubles.assign(size_t(count), 0.0);
    }
    void* Data() { return Type == kLinkTypeInt32 ? static_cast<void*>(Ints.data()) : static_cast<void*>(Doubles.data()); }
    // The cell's current values into the buffer, and back; only as far as both reach.
    void FromCell(const TValData& cell) {
        if (Type == kLinkTypeInt32 && cell.Type == vtInt)
            std::copy_n(cell.IntCur.begin(), std::min(Ints.size(), cell.IntCur.size()), Ints.begin());
        else if (Type == kLinkTypeDouble && cell.Type == vtDouble)
            std::copy_n(cell.DblCur.begin(), std::min(Doubles.size(), cell.DblCur.size()), Doubles.begin());
    }
    void ToCell(TValData& cell) const {
        if (Type == kLinkTypeInt32 && cell.Type == vtInt)
            std::copy_n(Ints.begin(), std::min(Ints.size(), cell.IntCur.size()), cell.IntCur.begin());
        else if (Type == kLinkTypeDouble && cell.Type == vtDouble)
            std::copy_n(Doubles.begin(), std::min(Doubles.size(), cell.DblCur.size()), cell.DblCur.begin());
    }
};

// The run's value lock, taken the way the cells take it: the worker passes its pause safe
// point first and never waits there while it holds the lock.
class TValueLock {
  public:
    // The hold is taken after the lock, so a thread waiting for the lock does not yet count as
    // holding it.
    TValueLock() {
        WorkerGate().SafePoint();
        App().ValDataLock.lock();
        Hold.emplace();
    }
    // The hold is dropped by hand: members are destroyed after the destructor body, so it would
    // otherwise outlive the unlock.
    ~TValueLock() {
        Hold.reset();
        App().ValDataLock.unlock();
    }
    TValueLock(const TValueLock&) = delete;
    TValueLock& operator=(const TValueLock&) = delete;

  private:
    std::optional<TWorkerGate::THold> Hold;
};

std::mutex gAbandonedMutex;
std::vector<std::shared_ptr<TLinkSession>> gAbandoned;

} // namespace

// Where the value lock and Mutex are both needed, the value lock comes first. The callback,
// PollBoard, Bind, Unbind, NotifyVarChanged and ForgetCell all keep to this; the reverse order in
// one place could deadlock with them.
struct TLinkSession {
    std::mutex Mutex;
    std::condition_variable Signal;
    // Set while the part uses the session; Data and Relay are valid only then.
    bool Alive = true;
    TConnectObjData* Data = nullptr;
    QObject* Relay = nullptr;
    uint8_t Kind = lkNone;
    // Link library: the entry point and the library's handle (command 4 on the worker).
    TLinkEntry Entry = nullptr;
    void* LibraryHandle = nullptr;
    std::vector<TLinkBuffer> Buffers;
    // Board: the register window.
    std::unique_ptr<TRegisterWindow> Window;
    // Variable indexes whose change waits for the user-interface thread.
    std::vector<int32_t> Pending;
    // Worker thread.
    bool Released = false;
    bool Ended = false;
    // Atomic because the worker's loops test it without taking Mutex.
    std::atomic<bool> Terminate{false};

    // Queues a change notice of variable index (Mutex held).
    void QueueNotice(int32_t index) {
        // Repeated changes of one variable collapse into one notice, and only the first entry
        // posts a call. Indexes 3, 3, 5 arriving before the user-interface thread gets round to
        // them leave Pending as {3, 5} with a single posted DeliverNotices. The posted call holds
        // a bare session pointer; it is bound to Relay, which the part destroys before its Session
        // reference, and Qt drops calls queued for a destroyed receiver.
        if (std::find(Pending.begin(), Pending.end(), index) != Pending.end()) return;
        Pending.push_back(index);
        if (Pending.size() == 1 && Relay) {
            TLinkSession* self = this;
            QMetaObject::invokeMethod(
                Relay,
                [self] {
                    if (self->Data) self->Data->DeliverNotices();
                },
                Qt::QueuedConnection);
        }
    }
};

// The library's callback: a bound variable changed. Any thread.
extern "C" void ConnectDllCallback(void* context, int32_t index) {
    // The context is the session address that OpenDllLink sent with the register command, not the
    // part's, so the call can still be answered after the part has let go of the session.
    auto* s = static_cast<TLinkSession*>(context);
    if (!s) return;
    TValueLock values;
    std::lock_guard<std::mutex> lock(s->Mutex);
    if (!s->Alive || !s->Data || index < 0) return;
    std::vector<TValData*>& bound = s->Data->BoundValues;
    if (size_t(index) >= bound.size() || size_t(index) >= s->Buffers.size() || !bound[size_t(index)]) return;
    // The library writes its new value into the buffer it was given by Bind; this copy is what
    // brings it into the cell.
    s->Buffers[size_t(index)].ToCell(*bound[size_t(index)]);
    s->QueueNotice(index);
}

// ---------------------------------------------------------------------------------------------
// The worker thread.

TConnectThread::TConnectThread(std::shared_ptr<TLinkSession> session)
    : Session(std::move(session)), Worker([s = Session] {
          // The body holds its own reference: it never touches the thread object.
          TConnectThread::Execute(s);
      }) {}

// Does nothing after WaitEnded succeeded or after Abandon, since the thread is then no longer
// joinable. Otherwise it joins without a time limit, because destroying a joinable std::thread
// ends the program.
TConnectThread::~TConnectThread() {
    if (Worker.joinable()) {
        Terminate();
        Release();
        Worker.join();
    }
}

void TConnectThread::Release() {
    std::lock_guard<std::mutex> lock(Session->Mutex);
    Session->Released = true;
    Session->Signal.notify_all();
}

// The flag is set before the release, so a worker still waiting to begin wakes up, sees it and
// skips the run altogether.
void TConnectThread::Terminate() {
    Session->Terminate = true;
    Release();
}

// A negative timeout counts as 0. On false the thread stays joinable, and the caller must then
// abandon it or accept the unbounded join in the destructor.
bool TConnectThread::WaitEnded(int timeoutMs) {
    if (!Worker.joinable()) return true;
    {
        std::unique_lock<std::mutex> lock(Session->Mutex);
        if (!Session->Signal.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                      [this] { return Session->Ended; }))
            return false;
    }
    Worker.join();
    return true;
}

// Detaching first lets the thread object be destroyed without blocking on a worker that does not
// end.
void TConnectThread::Abandon() {
    if (Worker.joinable()) Worker.detach();
    std::lock_guard<std::mutex> lock(gAbandonedMutex);
    gAbandoned.push_back(Session);
}

void TConnectThread::Execute(const std::shared_ptr<TLinkSession>& s) {
    {
        std::unique_lock<std::mutex> lock(s->Mutex);
        s->Signal.wait(lock, [&] { return s->Released; });
    }
    if (!s->Terminate) {
        WorkerGate().SafePoint();
        // Kind, Entry and LibraryHandle are read without the mutex because the open functions
        // write them before the thread is created. Entry is called directly rather than through
        // the part's Library object, so the worker never reaches into the part.
        if (s->Kind == lkLibrary && s->Entry) {
            TLinkCommandBlock run{};
            run.Cmd = kLinkCmdRun;
            run.Ptr = s->LibraryHandle;
            run.Value = intptr_t(::pthread_self());
            s->Entry(&run);
        } else if (s->Kind == lkBoard && s->Window) {
            PollBoard(*s);
        }
    }
    // A library run that returns early does not end the worker: it idles here, still passing safe
    // points, until it is told to terminate. After PollBoard the flag is already set and the loop
    // is skipped.
    while (!s->Terminate) {
        WorkerGate().SafePoint();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Ended is the last thing the worker reports; WaitEnded joins as soon as it sees it.
    std::lock_guard<std::mutex> lock(s->Mutex);
    s->Ended = true;
    s->Signal.notify_all();
}

// The board's switches (bits 0..2 of read register 0) into "UserSW" (variable 1) whenever they
// change, read every millisecond.
void TConnectThread::PollBoard(TLinkSession& s) {
    // Starting from the cell's own value means that switches which already agree with it cause no
    // write and no notice. Without a bound cell the comparison starts from 0.
    int32_t last = 0;
    {
        TValueLock values;
        std::lock_guard<std::mutex> lock(s.Mutex);
        if (s.Alive && s.Data && s.Data->BoundValues.size() > 1 && s.Data->BoundValues[1])
            last = s.Data->BoundValues[1]->GetInt(0);
    }
    while (!s.Terminate) {
        WorkerGate().SafePoint();
        // The sleep comes before the read, so every path that continues the loop, a failed read
        // included, still waits a millisecond instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        uint32_t raw = 0;
        if (!s.Window->ReadRegister(0, &raw, 4)) continue;
        // Only the three switch bits count: a raw value of 0x1D gives 5, and changes in higher
        // bits go unnoticed.
        const int32_t v = int32_t(raw & 7);
        if (v == last) continue;
        TValueLock values;
        std::lock_guard<std::mutex> lock(s.Mutex);
        if (!s.Alive || !s.Data || s.Data->BoundValues.size() < 2 || !s.Data->BoundValues[1]) continue;
        s.Data->BoundValues[1]->SetInt(0, v);
        s.QueueNotice(1);
        // Remembered only after the cell was written, so a change seen while the cell could not be
        // reached is tried again in the next round.
        last = v;
    }
}

// ---------------------------------------------------------------------------------------------
// Life and the record.

TConnectObjData::TConnectObjData(TObj* owner)
    : TKindData(owner, okConnect), Session(std::make_shared<TLinkSession>()), Relay(std::make_unique<QObject>()) {
    Session->Data = this;
    Session->Relay = Relay.get();
}

TConnectObjData::~TConnectObjData() {
    // The run engine has normally closed the link already (leave-view hook); a link still open
    // is closed the same way, so that no library code runs once it is unloaded.
    if (LinkState == lsOn) CloseLink();
    StopThread();
    Unbind(false);
    CloseLibrary();
    {
        // From here on a callback that still arrives with this session's address returns without
        // touching the part. The mutex makes this wait for a callback that is just using Data.
        std::lock_guard<std::mutex> lock(Session->Mutex);
        Session->Alive = false;
        Session->Data = nullptr;
        Session->Relay = nullptr;
        Session->Pending.clear();
    }
}

void TConnectObjData::SetModified() {
    TObj::MarkChanged(Owner);
}

// The record has no tags or lengths of its own, so the order of the writes is the format;
// ReadRecord must read the same ten values in the same order.
void TConnectObjData::WriteRecord(TVFile& f) const {
    f.Clear();
    f.WriteInt(LinkKind);
    f.WriteInt(FlagA ? 1 : 0);
    f.WriteInt(FlagB ? 1 : 0);
    f.WriteString(BoardPath);
    f.WriteInt(FlagC ? 1 : 0);
    f.WriteInt(FlagD ? 1 : 0);
    f.WriteInt(FlagE ? 1 : 0);
    f.WriteString(LibraryName);
    f.WriteString(FurtherText);
    f.WriteInt(FlagF ? 1 : 0);
}

void TConnectObjData::ReadRecord(TVFile& f) {
    f.Seek(0);
    // Higher bytes are dropped, so a stored 0x102 reads as 2, the board link.
    LinkKind = uint8_t(f.ReadInt() & 0xFF);
    FlagA = f.ReadInt() != 0;
    FlagB = f.ReadInt() != 0;
    BoardPath = f.ReadString();
    FlagC = f.ReadInt() != 0;
    FlagD = f.ReadInt() != 0;
    FlagE = f.ReadInt() != 0;
    LibraryName = f.ReadString();
    FurtherText = f.ReadString();
    FlagF = f.ReadInt() != 0;
}

static TPFile* ContainerOf(TObj* part) {
    return part->Root ? part->Root->Container : part->Container;
}

void TConnectObjData::Save() {
    TVFile f(ContainerOf(Owner), TObj::GetPathName(Owner) + "!0");
    WriteRecord(f);
}

void TConnectObjData::Load(const ObjIdTable*, int flag) {
    if (flag != 1) return; // the older formats keep no connection record
    TVFile f(ContainerOf(Owner), TObj::GetPathName(Owner) + "!0");
    // With an empty stream the members keep the values they already have.
    if (f.Size() > 0) ReadRecord(f);
}

// ---------------------------------------------------------------------------------------------
// Drawing: the state icon, scaled to the part's size.

void TConnectObjData::Draw(const TKindDrawArgs& args) {
    if (!args.Target || !args.Transform) return;
    TImg icon(0, 0, 32, 32);
    if (icon.IsEmpty()) return;
    icon.Fill(0);
    // The state picks the icon, so lsOn shows 27; the cap keeps larger values at 28, the icon of
    // lsFailed.
    Console().CopyIcon(25 + std::min<int>(LinkState, lsFailed), &icon);
    if (icon.IsEmpty()) return;
    // The icon covers the part's rectangle.
    DrawKindIconStretched(args, icon, Owner->Width, Owner->Height, false);
}

// ---------------------------------------------------------------------------------------------
// Run hooks.

void TConnectObjData::PageChanged() {
    // Page 0 means off. Moving between other pages leaves the link as it is, so a link that failed
    // on page 1 is not retried on page 2; going back to page 0 resets it to lsOff, and the next
    // other page calls StartLink again.
    if (Owner->PageIndex != 0) {
        if (LinkState == lsOff) StartLink();
    } else if (LinkState != lsOff) {
        StopLink();
    }
}

void TConnectObjData::EnterView() {
    if (Owner->PageIndex != 0 && LinkState == lsOff) StartLink();
}

void TConnectObjData::LeaveView() {
    if (LinkState != lsOff) StopLink();
}

// ---------------------------------------------------------------------------------------------
// Switching the link on and off.

void TConnectObjData::StartLink() {
    if (LinkState != lsOff) return;
    LinkState = lsOpening;
    if (LinkKind == lkLibrary) OpenDllLink();
    else if (LinkKind == lkBoard) OpenFpgaLink();
    if (LinkState == lsOn) {
        // The thread must exist to have an id to register, and its body must not reach library
        // code or a safe point before the run engine knows it. That is why Release comes last.
        Thread = std::make_unique<TConnectThread>(Session);
        SimMain().RegisterThread(Thread->Id());
        Thread->Release();
    }
    SetModified();
}

void TConnectObjData::StopLink() {
    if (LinkState == lsOff) return;
    const bool on = LinkState == lsOn;
    // Set before CloseLink because StopThread may change it to lsFailed when the worker does not
    // end; setting it afterwards would hide that failure.
    LinkState = lsOff;
    if (on) CloseLink();
    SetModified();
}

// Only reports and marks the state. Undoing bindings and unloading is left to the caller.
void TConnectObjData::Fail(const std::string& message) {
    PrintObjMsg(Owner, message);
    LinkState = lsFailed;
}

// For commands whose answer is not needed. Commands that return something fill their own block and
// call Library.Send, since this one is discarded.
void TConnectObjData::SendCommand(int32_t cmd, int32_t index, intptr_t value) {
    TLinkCommandBlock b{};
    b.Cmd = cmd;
    b.Ptr = LibraryHandle;
    b.Index = index;
    b.Value = value;
    Library.Send(b);
}

// The worker is told to terminate, leaves the run engine's registry (so that it does not wait
// at a safe point of a paused run) and is waited for a bounded time. One that does not end is
// left on its own with its session, and its library is never unloaded.
void TConnectObjData::StopThread() {
    if (!Thread) return;
    Thread->Terminate();
    SimMain().UnregisterThread(Thread->Id());
    if (!Thread->WaitEnded(StopTimeoutMs)) {
        Thread->Abandon();
        {
            std::lock_guard<std::mutex> lock(Session->Mutex);
            Session->Alive = false;
            Session->Data = nullptr;
            Session->Relay = nullptr;
            Session->Pending.clear();
        }
        Library.Keep();
        // With these two cleared, the CloseLibrary that follows sends no close command to a
        // library whose run is still going.
        Registered = false;
        LibraryHandle = nullptr;
        // The old session, with its buffers and board window, stays with the worker left behind;
        // anything opened later uses a new one.
        Session = std::make_shared<TLinkSession>();
        Session->Data = this;
        Session->Relay = Relay.get();
        PrintObjMsg(Owner, "接続先が停止しないため、接続を切り離しました");
        LinkState = lsFailed;
    }
    Thread.reset();
}

// Every bound cell lets go of the part. The library's buffers stay until the library was
// closed (releaseBuffers): its run may still write them until then.
void TConnectObjData::Unbind(bool releaseBuffers) {
    TValueLock values;
    std::lock_guard<std::mutex> lock(Session->Mutex);
    // A link is removed only when both part and index match, so links of other parts stay. A cell
    // bound at 2 and 5 loses its first link in round 2 and the other in round 5. Null entries are
    // cells that were already freed.
    for (size_t k = 0; k < BoundValues.size(); ++k) {
        TValData* cell = BoundValues[k];
        if (!cell) continue;
        auto& links = cell->CommLinks;
        links.erase(std::remove_if(links.begin(), links.end(),
                                   [&](const TValCommLink& l) { return l.Part == Owner && l.LinkValue == int32_t(k); }),
                    links.end());
    }
    BoundValues.clear();
    Session->Pending.clear();
    if (releaseBuffers) {
        Session->Buffers.clear();
        Session->Window.reset();
    }
}

void TConnectObjData::CloseLink() {
    if (LinkKind == lkLibrary) {
        // Terminate only sets a flag that the worker tests once the library's run has returned, so
        // the library itself must first be told to stop. Unbinding before the wait makes callbacks
        // from the ending run find no cell, while their buffers still exist.
        SendCommand(kLinkCmdStop, 0, 0);
        if (Thread) Thread->Terminate();
        Unbind(false);
        StopThread();
        CloseLibrary();
    } else {
        if (Thread) Thread->Terminate();
        StopThread();
        // The window is freed only after the worker has ended, because PollBoard reads through it
        // without the mutex. If the worker was abandoned, this acts on the new session and the old
        // window survives.
        Unbind(true);
    }
}

// Command 6 when the library was registered, then the library is unloaded and its buffers
// freed. A library whose worker was left running was kept by StopThread and is not touched.
void TConnectObjData::CloseLibrary() {
    if (Registered) SendCommand(kLinkCmdClose, 0, 0);
    Registered = false;
    Library.Unload();
    LibraryHandle = nullptr;
    // The buffers go last because the library knows their addresses until it is unloaded.
    Unbind(true);
}

// ---------------------------------------------------------------------------------------------
// Opening.

namespace {
// A NUL-terminated text from a library, at most max bytes of it.
std::string LibraryText(const void* p, size_t max) {
    // Null becomes an empty text, and a text without a terminator is cut at max: with a limit of
    // 256, a name of 300 characters keeps its first 256.
    if (!p) return {};
    const char* s = static_cast<const char*>(p);
    return std::string(s, ::strnlen(s, max));
}
} // namespace

bool TConnectObjData::Bind(const std::string& prefix, const std::string& name, int type, int64_t count, int index) {
    TValData* cell = FindVariable(name);
    if (!cell) {
        Fail(prefix + name + " が見つかりません");
        return false;
    }
    const bool typeOk = (type == kLinkTypeInt32 && cell->Type == vtInt) || (type == kLinkTypeDouble && cell->Type == vtDouble);
    if (!typeOk) {
        Fail(prefix + name + " と型が一致しません");
        return false;
    }
    // Compared at full width before Make narrows the count to 32 bits; otherwise a reported
    // 4294967297 would pass for 1.
    if (count != cell->Count) {
        Fail(prefix + name + " と配列サイズが一致しません");
        return false;
    }
    void* buffer = nullptr;
    {
        TValueLock values;
        std::lock_guard<std::mutex> lock(Session->Mutex);
        if (LinkKind == lkLibrary) {
            // Growing the list moves the earlier buffers, but a moved vector keeps its heap
            // storage, so addresses already given to the library stay valid.
            if (Session->Buffers.size() <= size_t(index)) Session->Buffers.resize(size_t(index) + 1);
            TLinkBuffer& b = Session->Buffers[size_t(index)];
            b.Make(type, int32_t(count));
            // The buffer starts with the cell's present values, so the library finds them there
            // when it receives the address.
            b.FromCell(*cell);
            buffer = b.Data();
        }
        // The position in this list must equal the index, as every lookup relies on it. Callers
        // therefore bind 0, 1, 2 and so on without gaps.
        BoundValues.push_back(cell);
        cell->CommLinks.push_back({Owner, int32_t(index)});
    }
    // Sent after both locks are released: a library that calls back from within the command would
    // otherwise block on the session mutex, which cannot be locked twice by one thread.
    if (LinkKind == lkLibrary) SendCommand(kLinkCmdBind, index, reinterpret_cast<intptr_t>(buffer));
    return true;
}

void TConnectObjData::OpenDllLink() {
    const TLinkLoadResult loaded = Library.Load(LibraryName);
    if (loaded == llNotTrusted || loaded == llRefused) {
        const std::string folder = LinkTrustedFolder();
        Fail(loaded == llRefused ? "接続先DLL " + Library.Path() + " の読み込みは許可されませんでした"
                                 : "接続先DLL " + LibraryName + " が信頼するフォルダ " + folder + " にありません");
    } else if (loaded != llLoaded) {
        Fail("接続先DLLのｲﾝﾀｰﾌｪｲｽ関数所得に失敗しました");
    }
    if (LinkState == lsFailed) {
        Library.Unload();
        SetModified();
        return;
    }
    // Used once the library is loaded. The state is already lsFailed through Fail; this closes a
    // registered library, unloads it and frees what was bound so far.
    auto failed = [this] {
        Unbind(false);
        CloseLibrary();
        SetModified();
    };
    {
        std::lock_guard<std::mutex> lock(Session->Mutex);
        Session->Kind = lkLibrary;
    }
    TLinkCommandBlock b{};
    // The version is checked before registering, so a library that fails here is unloaded without
    // a close command.
    b.Cmd = kLinkCmdVersion;
    Library.Send(b);
    LibraryVersion = LibraryText(b.Ptr, kMaxVersionLength);
    if (LibraryVersion.find("CommToZ") == std::string::npos) {
        Fail("接続先DLLのﾊﾞｰｼﾞｮﾝ所得に失敗しました");
        return failed();
    }
    // The block carries data both ways: the callback and session address go in, and the library's
    // handle and variable count come back in the same two fields.
    b = TLinkCommandBlock{};
    b.Cmd = kLinkCmdRegister;
    b.Ptr = reinterpret_cast<void*>(&ConnectDllCallback);
    b.Value = reinterpret_cast<intptr_t>(Session.get());
    Library.Send(b);
    Registered = true;
    LibraryHandle = b.Ptr;
    const int64_t n = int64_t(b.Value);
    if (n > kMaxVariables) {
        Fail("接続先DLLの変数の数が多すぎます");
        return failed();
    }
    // Each round sends the handle and index and gets back the name in Ptr, the type in the low
    // byte of Index and the element count in Value. One variable that cannot be bound fails the
    // whole link; a count of 0 or less opens it with no variables.
    for (int64_t i = 0; i < n; ++i) {
        TLinkCommandBlock d{};
        d.Cmd = kLinkCmdDescribe;
        d.Ptr = LibraryHandle;
        d.Index = int32_t(i);
        Library.Send(d);
        const std::string name = LibraryText(d.Ptr, kMaxNameLength);
        if (!Bind("DLLからの変数 ", name, d.Index & 0xFF, int64_t(d.Value), int(i))) return failed();
    }
    {
        std::lock_guard<std::mutex> lock(Session->Mutex);
        Session->Entry = Library.EntryPoint();
        Session->LibraryHandle = LibraryHandle;
    }
    LinkState = lsOn;
    SetModified();
}

void TConnectObjData::OpenFpgaLink() {
    int result = boNoBoard;
    std::string detail;
    std::unique_ptr<TRegisterWindow> window =
        BoardOpener().OpenBoard(kBoardVendor, kBoardDevice, kBoardWindowLength, result, detail);
    if (result != boOpened || !window) {
        if (!detail.empty()) PrintObjMsg(Owner, detail);
        Fail("接続先FPGAのｲﾝﾀｰﾌｪｲｽ所得に失敗しました");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Session->Mutex);
        Session->Kind = lkBoard;
        Session->Window = std::move(window);
    }
    if (!Bind("FPGAからの変数 ", "XorData", kLinkTypeInt32, 1, 0)) return Unbind(true);
    // Writes the present XorData value to the board at once. This works before the state is lsOn
    // because NotifyVarChanged tests for the window, not the state.
    NotifyVarChanged(0);
    if (!Bind("FPGAからの変数 ", "UserSW", kLinkTypeInt32, 1, 1)) return Unbind(true);
    LinkState = lsOn;
}

// ---------------------------------------------------------------------------------------------
// Changes.

void TConnectObjData::NotifyVarChanged(int index) {
    // While DeliverNotices has EchoIndex at 4, a call for 4 on the main thread returns early, but
    // a call for 5, or for 4 from another thread, still goes out. The idle value -1 cannot match,
    // as negative indexes are rejected first.
    if (index < 0) return;
    // A notice that the library's own change is being handed to the listeners is not echoed.
    if (EchoIndex.load() == index && std::this_thread::get_id() == SimState().MainThreadId) return;
    // For the board only index 0 is sent out; UserSW at index 1 is input, so a change to it in the
    // program does not reach the board.
    if (LinkKind == lkLibrary) {
        {
            TValueLock values;
            std::lock_guard<std::mutex> lock(Session->Mutex);
            if (!Library.Loaded() || size_t(index) >= BoundValues.size() || size_t(index) >= Session->Buffers.size() ||
                !BoundValues[size_t(index)])
                return;
            Session->Buffers[size_t(index)].FromCell(*BoundValues[size_t(index)]);
        }
        SendCommand(kLinkCmdChanged, index, 0);
    } else if (LinkKind == lkBoard && index == 0) {
        TValueLock values;
        std::lock_guard<std::mutex> lock(Session->Mutex);
        if (!Session->Window || BoundValues.empty() || !BoundValues[0]) return;
        const int32_t v = BoundValues[0]->GetInt(0);
        Session->Window->WriteRegister(0, &v, 4);
    }
}

void TConnectObjData::ForgetCell(TValData* cell) {
    // Takes the lock directly instead of through TValueLock, so no safe point is passed here.
    // Entries are set to null rather than erased to keep later indexes right: freeing the middle
    // of three cells leaves index 2 where it was.
    std::lock_guard<std::recursive_mutex> values(App().ValDataLock);
    std::lock_guard<std::mutex> lock(Session->Mutex);
    for (TValData*& c : BoundValues)
        if (c == cell) c = nullptr;
}

void TConnectObjData::DeliverNotices() {
    std::vector<int32_t> pending;
    {
        std::lock_guard<std::mutex> lock(Session->Mutex);
        // Emptying the list under the lock lets the next change post a fresh call. The listeners
        // then run without the mutex, as their own changes may come back through NotifyVarChanged,
        // which locks it.
        pending.swap(Session->Pending);
    }
    // A listener may delete the part, so the watch is asked before each round and before the
    // member is written again.
    TObjWatch self(Owner);
    for (const int32_t i : pending) {
        if (!self.Alive()) return;
        TValData* cell = size_t(i) < BoundValues.size() ? BoundValues[size_t(i)] : nullptr;
        if (!cell) continue;
        App().Changes.CellWritten(cell, Owner, TCellWrite::Value);
        EchoIndex = i;
        cell->NotifyChanged(0, Owner);
        if (self.Alive()) EchoIndex = -1;
    }
}

TRegisterWindow* TConnectObjData::RegisterWindow() {
    // The pointer is borrowed: it dies when the link is closed and must not be kept.
    std::lock_guard<std::mutex> lock(Session->Mutex);
    return Session->Window.get();
}

// ---------------------------------------------------------------------------------------------
// Variable names.

TValData* TConnectObjData::FindVariable(const std::string& name) {
    // Splits the name at its separators: "p@v" and "@p@v" both give part p and variable v, while
    // "@@v" and "v" give an empty part. A leading @ without a second one, as in "@v", finds
    // nothing.
    if (name.empty() || Owner->ValTable.empty()) return nullptr;
    std::string part, var;
    if (name[0] == '@') {
        const size_t second = name.find('@', 1);
        if (second == std::string::npos) return nullptr;
        part = name.substr(1, second - 1);
        var = name.substr(second + 1);
    } else {
        const size_t at = name.find('@');
        if (at == std::string::npos) {
            var = name;
        } else {
            part = name.substr(0, at);
            var = name.substr(at + 1);
        }
    }
    // Blanks are trimmed from the variable name only; the part name must match exactly.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!var.empty() && blank(var.front())) var.erase(var.begin());
    while (!var.empty() && blank(var.back())) var.pop_back();
    TValTable table(Owner->ValTable);
    // Only even rows with code 0 are considered, and the first match wins. A name without a part
    // matches only rows whose part name is empty.
    for (int n = 0; n < table.RowCount(); n += 2) {
        if (table.Code(n) != 0) continue;
        if (table.Name(n) == var && table.PartName(n) == part) return table.Cell(n);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Registration.

TConnectObjData* ConnectObjData(TObj* part) {
    // A part of another kind yields null through the dynamic cast, so callers must test the
    // result.
    return part && part->KindData ? dynamic_cast<TConnectObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateConnectObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TConnectObjData>(part);
}

void InstallConnectObjKind() {
    TKindInfo info;
    info.Role = TKindRole::Connection;
    info.Name = "Connect";
    info.Flags = kfIconPart | kfLocalTransparency | kfPagedPicture;
    info.NewPart = TKindNewPart{64, "CONNECT", -1, 1};
    info.FixedHint = "接続部品は、CommToZ環境でのみ動作可能です。";
    RegisterKind(okConnect, CreateConnectObjData, info);
}
