// Kind data of connection parts (kind 9, okConnect): while the board runs and the part is on a
// page other than 0, script variables of the part are connected to something outside the
// program: a link library (link kind 1, parts/connection/LinkProtocol.h) or an FPGA board on the
// PCI bus (link kind 2, parts/connection/BoardWindow.h). A worker thread (TConnectThread),
// registered with the run engine, runs the library's main loop or polls the board every 1 ms.
// The part draws a 32 x 32 state icon.
//
// The record "<path>!0" (int32 little-endian, strings in the stream's string form):
//   int32 link kind (its low byte is used), int32 flag A, int32 flag B, string board path,
//   int32 flag C, int32 flag D, int32 flag E, string library name, string further text,
//   int32 flag F. Flags read as "not 0"; the flags and the further text are kept, not used.
//
// Safety rules of the link:
// - the library is loaded only from the user's trusted folder and after the user agreed to the
//   file (parts/connection/LinkLibrary.h);
// - a library variable binds only to an int32 or double cell of its type and element count; the
//   library gets the address of a buffer of the part's own (not the cell's), which is copied into
//   the cell under the value lock when the library reports a change and out of it before a change
//   notice goes to the library; the notices for the cells' listeners go to the user-interface
//   thread;
// - a bound cell cannot be resized or retyped while it is bound (model/Valdata.cpp);
// - a failed open closes, unbinds and unloads everything, so a retry starts clean;
// - stopping waits a bounded time for the worker; a worker that does not end is left running on
//   its own (its library stays loaded, its callbacks do nothing) and the part shows the failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/Kind.h"
#include "parts/connection/LinkLibrary.h"

class QObject;
class TObj;
class TValData;
class TVFile;
class TRegisterWindow;
struct TLinkSession;

// Link states (the icon drawn is built-in part-kind icon 25 + state).
enum TLinkState : uint8_t {
    lsOff = 0,
    lsOpening = 1,
    lsOn = 2,
    lsFailed = 3,
};

// Link kinds.
enum : uint8_t {
    lkNone = 0,
    lkLibrary = 1,
    lkBoard = 2,
};

// The worker thread of a link: the library's run (command 4) or the board's polling, then a
// 1 ms sleep loop until it is told to terminate. It keeps the link's session alive, never the
// part.
class TConnectThread {
  public:
    explicit TConnectThread(std::shared_ptr<TLinkSession> session);
    ~TConnectThread();
    TConnectThread(const TConnectThread&) = delete;
    TConnectThread& operator=(const TConnectThread&) = delete;

    std::thread::id Id() const { return Worker.get_id(); }
    // Lets the body begin (after the thread was registered with the run engine).
    void Release();
    void Terminate();
    // Waits at most timeoutMs for the body to end; true (and the thread joined) when it did.
    bool WaitEnded(int timeoutMs);
    // Leaves a thread that did not end to run on its own.
    void Abandon();

  private:
    // The body; it holds the session, never the thread object or the part.
    static void Execute(const std::shared_ptr<TLinkSession>& session);
    static void PollBoard(TLinkSession& session);
    std::shared_ptr<TLinkSession> Session;
    std::thread Worker;
};

class TConnectObjData : public TKindData, public TKindConnect {
  public:
    // Board ids and window of link kind 2.
    static constexpr uint16_t kBoardVendor = 0x10EE;
    static constexpr uint16_t kBoardDevice = 0x5050;
    static constexpr size_t kBoardWindowLength = 0x100000;
    // Characters of the version text and of a variable name taken from a library.
    static constexpr size_t kMaxVersionLength = 4096;
    static constexpr size_t kMaxNameLength = 256;
    // Variables a library may report.
    static constexpr int64_t kMaxVariables = 100000;

    explicit TConnectObjData(TObj* owner);
    ~TConnectObjData() override;

    // ---- fields ----
    std::unique_ptr<TConnectThread> Thread;
    TLinkLibrary Library;
    std::string LibraryVersion;
    uint8_t LinkState = lsOff;
    uint8_t LinkKind = lkNone;
    bool FlagA = false, FlagB = false;
    std::string BoardPath;
    bool FlagC = false, FlagD = false, FlagE = false;
    std::string LibraryName;
    std::string FurtherText;
    bool FlagF = false;
    void* LibraryHandle = nullptr;       // what the library returned for command 1
    std::vector<TValData*> BoundValues;  // position = variable index; a cell freed while bound is null
    // How long stopping waits for the worker thread before it is left on its own.
    int StopTimeoutMs = 2000;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    void Save() override;
    // Reads the connection record after the current reader (flag 1).
    void Load(const ObjIdTable* ids, int flag) override;
    void PageChanged() override;
    void EnterView() override;
    void LeaveView() override;
    TKindConnect* AsConnect() override { return this; }

    // ---- the link ----
    void StartLink();
    void StopLink();
    // A bound cell changed (on the thread that changed it).
    void NotifyVarChanged(int index) override;
    // A bound cell is being freed.
    void ForgetCell(TValData* cell) override;
    // The cell a library or board variable name stands for: "v", "p@v", "@p@v", "@@v".
    TValData* FindVariable(const std::string& name);
    // The board's register window while a board link is open, else null.
    TRegisterWindow* RegisterWindow();
    // Change notices from the library or the board that wait for the user-interface thread are
    // handed over now (they also arrive by themselves through the event loop).
    void DeliverNotices();

    // The record.
    void WriteRecord(TVFile& f) const;
    void ReadRecord(TVFile& f);

  private:
    void SetModified();
    void Fail(const std::string& message);
    void OpenDllLink();
    void OpenFpgaLink();
    void CloseLink();
    void StopThread();
    void Unbind(bool releaseBuffers);
    void CloseLibrary();
    // Binds cell to variable index; for a library, command 3 gets the buffer.
    bool Bind(const std::string& prefix, const std::string& name, int type, int64_t count, int index);
    void SendCommand(int32_t cmd, int32_t index, intptr_t value);

    std::shared_ptr<TLinkSession> Session;
    std::unique_ptr<QObject> Relay;  // receives the hand-over on the user-interface thread
    bool Registered = false;         // command 1 was sent
    std::atomic<int32_t> EchoIndex{-1};
};

// The part's connection data, or null.
TConnectObjData* ConnectObjData(TObj* part);
std::unique_ptr<TKindData> CreateConnectObjData(TObj* part);
void InstallConnectObjKind();
