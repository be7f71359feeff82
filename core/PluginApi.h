// The graphics plugin's host interface: exports, and the hand-off of rendering work to one worker
// thread per ROM.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Types.h"
#include "include/host_plugin_api.h"

// A piece of work that a host export hands to the worker.
class APICommand {
  public:
    virtual ~APICommand() = default;
    // Runs on the worker; false ends the worker.
    virtual bool perform() = 0;
};

class PluginApiDispatcher {
  public:
    static PluginApiDispatcher& instance();
    ~PluginApiDispatcher();

    // Hands the command to the worker and returns once the worker has run it;
    // false when no worker thread exists.
    bool runOnWorkerThread(APICommand& command);
    // Starts the worker and waits until it has reset the RSP, loaded the
    // settings and opened the graphics context; false when it could not start.
    bool startWorkerThread();
    // Hands the shutdown to the worker and joins it.
    void stopWorkerThread();
    // Runs a change of worker-owned state on the worker while one runs (at once when called on
    // the worker itself), else on the calling thread: without a worker nothing else uses it.
    void changeWorkerState(const std::function<void()>& change);
    // Runs a short look at or change of worker-owned state on the calling thread while the
    // worker waits for its next command (holding the worker's lock, without a hand-off).
    void whileWorkerIdle(const std::function<void()>& work);

    // A worker has started, signalled readiness, and RomClosed has not been called since.
    std::atomic<bool> running{false};
    // Guards the hand-off state below; the worker holds it except while it waits.
    std::mutex workerLock;
    // Serialises the hand-offs of host threads; taken before workerLock.
    std::mutex handoffLock;
    std::condition_variable_any commandReady;
    std::condition_variable_any commandDone;
    std::unique_ptr<std::thread> workerThread;
    APICommand* currentCommand = nullptr;
    // Both waits test these, so a spurious wake-up neither loses nor repeats a command.  Written
    // under workerLock; read without it while a side waits by yielding before it sleeps.
    std::atomic<u64> publishedCommands{0};
    std::atomic<u64> finishedCommands{0};
    bool workerReady = false;
    // The worker's thread while it runs, for calls that come from it (through the host's
    // interrupt callback).
    std::atomic<std::thread::id> workerId{};

  private:
    PluginApiDispatcher() = default;
    void workerThreadMain();
};

// Loads the settings for the running ROM and applies the derived rules.
void loadConfiguration();

// True when [address, address + length) is mapped and writable host memory.
bool canWriteMemory(const void* address, u32 length);

extern "C" {
HOST_EXPORT HostBool InitiateGFX(HostGraphicsInfo info);
HOST_EXPORT void RomOpen(void);
HOST_EXPORT void RomClosed(void);
HOST_EXPORT void ProcessDList(void);
HOST_EXPORT void ProcessRDPList(void);
HOST_EXPORT void UpdateScreen(void);
HOST_EXPORT void FBRead(u32 address);
HOST_EXPORT void FBWrite(u32 address, u32 size);
HOST_EXPORT void FBWList(void* list, u32 size);
HOST_EXPORT void FBGetFrameBufferInfo(void* info);
HOST_EXPORT void ReadScreen(void** dest, s32* width, s32* height);
HOST_EXPORT void ShowCFB(void);
HOST_EXPORT void ChangeWindow(void);
HOST_EXPORT void CaptureScreen(const char* directory);
HOST_EXPORT void GetDllInfo(HostPluginInfo* info);
HOST_EXPORT void DllConfig(void* parent);
HOST_EXPORT void DllAbout(void* parent);
HOST_EXPORT void CloseDLL(void);
HOST_EXPORT void DllTest(void* parent);
HOST_EXPORT void DrawScreen(void);
HOST_EXPORT void MoveScreen(s32 x, s32 y);
HOST_EXPORT void ViStatusChanged(void);
HOST_EXPORT void ViWidthChanged(void);
}
