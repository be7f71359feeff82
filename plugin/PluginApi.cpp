// Host exports of the graphics plugin and the worker thread that runs every rendering command.
#include "core/PluginApi.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <system_error>

#include "core/CommandTable.h"
#include "core/DisplayList.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/PluginFolder.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/YieldingWait.h"
#include "core/platform/Platform.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthRasterizer.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "settings/SettingsExports.h"
#include "textures/hires/HiresLibrary.h"

namespace {

const char* const pluginName = "Vantorix";

class ProcessDListCommand final : public APICommand {
  public:
    bool perform() override {
        processDisplayList();
        return true;
    }
};

class ProcessRDPListCommand final : public APICommand {
  public:
    bool perform() override {
        processRDPList();
        return true;
    }
};

class ProcessUpdateScreenCommand final : public APICommand {
  public:
    bool perform() override {
        handleVIScreenUpdate();
        return true;
    }
};

class FBReadCommand final : public APICommand {
  public:
    explicit FBReadCommand(u32 address) : m_address(address) {}
    bool perform() override {
        handleFBRead(m_address);
        return true;
    }

  private:
    u32 m_address;
};

class ReadScreenCommand final : public APICommand {
  public:
    ReadScreenCommand(void** dest, s32* width, s32* height)
        : m_dest(dest), m_width(width), m_height(height) {}
    bool perform() override {
        DisplayWindow::instance().readScreen(m_dest, m_width, m_height);
        return true;
    }

  private:
    void** m_dest;
    s32* m_width;
    s32* m_height;
};

class RomClosedCommand final : public APICommand {
  public:
    bool perform() override {
        if (hiresLibraryStarted != 0)
            hiresTexSaveCaches();
        DisplayWindow::instance().closeGraphics();
        clearDetectedMicrocodes();
        makeHeldRdramWrites();
        stopDepthThread();
        return false;
    }
};

// A change of worker-owned state that a host export asks for.
class StateChangeCommand final : public APICommand {
  public:
    explicit StateChangeCommand(const std::function<void()>& change) : m_change(change) {}
    bool perform() override {
        m_change();
        return true;
    }

  private:
    const std::function<void()>& m_change;
};

// Ends the worker without touching the graphics, for an unload that skipped RomClosed.
class WorkerExitCommand final : public APICommand {
  public:
    bool perform() override { return false; }
};

// How long either side of a hand-off waits by yielding its processor before it sleeps, several
// hand-offs a frame.
constexpr std::chrono::microseconds kYieldingWait{1000};

// Rendering exports run only while a worker runs; otherwise they return at once.
void handOffWhileRunning(APICommand& command) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    if (!dispatcher.running)
        return;
    dispatcher.runOnWorkerThread(command);
}

} // namespace

PluginApiDispatcher& PluginApiDispatcher::instance() {
    // The display window is built first so that it outlives the dispatcher, whose
    // destructor still has the worker close the window.
    static DisplayWindow& window = DisplayWindow::instance();
    static PluginApiDispatcher dispatcher;
    (void)window;
    return dispatcher;
}

PluginApiDispatcher::~PluginApiDispatcher() {
    // A host that unloads us without RomClosed must not leave a thread running our
    // code.  This runs inside dlclose, under the loader's lock, where tearing the
    // graphics down would unload driver modules and deadlock: the worker only ends.
    running = false;
    if (!workerThread)
        return;
    WorkerExitCommand command;
    runOnWorkerThread(command);
    if (workerThread->joinable())
        workerThread->join();
    workerThread.reset();
}

bool PluginApiDispatcher::runOnWorkerThread(APICommand& command) {
    std::lock_guard<std::mutex> serial(handoffLock);
    std::unique_lock<std::mutex> lock(workerLock);
    if (!workerThread)
        return false;
    currentCommand = &command;
    const u64 ticket = ++publishedCommands;
    commandReady.notify_all();
    lock.unlock();
    yieldUntil([&] { return finishedCommands.load() >= ticket; }, kYieldingWait);
    lock.lock();
    commandDone.wait(lock, [&] { return finishedCommands >= ticket; });
    currentCommand = nullptr;
    return true;
}

void PluginApiDispatcher::changeWorkerState(const std::function<void()>& change) {
    if (running && workerId.load() == std::this_thread::get_id()) {
        change();
        return;
    }
    StateChangeCommand command(change);
    if (running && runOnWorkerThread(command))
        return;
    change();
}

void PluginApiDispatcher::whileWorkerIdle(const std::function<void()>& work) {
    if (workerId.load() == std::this_thread::get_id()) {
        work();
        return;
    }
    // The worker holds workerLock whenever it is not waiting for a command.
    std::lock_guard<std::mutex> serial(handoffLock);
    std::lock_guard<std::mutex> lock(workerLock);
    work();
}

void PluginApiDispatcher::workerThreadMain() {
    std::unique_lock<std::mutex> lock(workerLock);
    workerId = std::this_thread::get_id();
    resetRsp();
    resetCommandTable();
    loadConfiguration();
    DisplayWindow::instance().openGraphics();
    workerReady = true;
    commandDone.notify_all();
    for (;;) {
        // The exports of a frame follow each other closely: the next one is awaited awake first.
        if (publishedCommands == finishedCommands) {
            lock.unlock();
            yieldUntil([&] { return publishedCommands.load() != finishedCommands.load(); },
                       kYieldingWait);
            lock.lock();
        }
        commandReady.wait(lock, [&] { return publishedCommands != finishedCommands; });
        APICommand* command = currentCommand;
        const bool keepRunning = command == nullptr || command->perform();
        // The host may look at RDRAM once the export returns.
        makeHeldRdramWrites();
        ++finishedCommands;
        commandDone.notify_all();
        if (!keepRunning) {
            workerId = std::thread::id{};
            return;
        }
    }
}

bool PluginApiDispatcher::startWorkerThread() {
    logMessage(LOG_LEVEL_TRACE, "RomOpen\n");
    std::lock_guard<std::mutex> serial(handoffLock);
    std::unique_lock<std::mutex> lock(workerLock);
    workerReady = false;
    try {
        workerThread = std::make_unique<std::thread>([this] { workerThreadMain(); });
    } catch (const std::system_error& error) {
        logMessage(LOG_LEVEL_ERROR, "RomOpen: the worker thread could not be started: %s\n",
                   error.what());
        workerThread.reset();
        return false;
    }
    commandDone.wait(lock, [&] { return workerReady; });
    running = true;
    return true;
}

void PluginApiDispatcher::stopWorkerThread() {
    if (!workerThread)
        return;
    RomClosedCommand command;
    runOnWorkerThread(command);
    if (workerThread->joinable())
        workerThread->join();
    std::lock_guard<std::mutex> lock(workerLock);
    workerThread.reset();
    workerReady = false;
}

void loadConfiguration() {
    PluginApiDispatcher::instance();
    wchar_t folder[PLUGIN_PATH_LENGTH];
    getPluginFolder(folder);
    LoadConfig(folder);
    if (currentSettings.generalEmulation.enableCustomSettings != 0)
        LoadCustomRomSettings(folder, rspState.romName);
    applyDerivedSettings();
}

extern "C" {

HostBool InitiateGFX(HostGraphicsInfo info) {
    PluginApiDispatcher::instance();
    hostWindows.mainWindow = info.mainWindow;
    hostWindows.statusBar = info.statusBar;
    // X11 windows carry no toolbar style bit to look for, so the host's toolbar stays unknown.
    hostWindows.toolbar = nullptr;
    hostRomHeader = info.romHeader;
    hostRdram = info.rdram;
    hostDmem = info.dmem;
    hostRegisters.MI_INTR_REG = info.MI_INTR_REG;
    hostRegisters.DPC_START_REG = info.DPC_START_REG;
    hostRegisters.DPC_END_REG = info.DPC_END_REG;
    hostRegisters.DPC_CURRENT_REG = info.DPC_CURRENT_REG;
    hostRegisters.DPC_STATUS_REG = info.DPC_STATUS_REG;
    hostRegisters.DPC_CLOCK_REG = info.DPC_CLOCK_REG;
    hostRegisters.DPC_BUFBUSY_REG = info.DPC_BUFBUSY_REG;
    hostRegisters.DPC_PIPEBUSY_REG = info.DPC_PIPEBUSY_REG;
    hostRegisters.DPC_TMEM_REG = info.DPC_TMEM_REG;
    hostRegisters.VI_STATUS_REG = info.VI_STATUS_REG;
    hostRegisters.VI_ORIGIN_REG = info.VI_ORIGIN_REG;
    hostRegisters.VI_WIDTH_REG = info.VI_WIDTH_REG;
    hostRegisters.VI_INTR_REG = info.VI_INTR_REG;
    hostRegisters.VI_V_CURRENT_LINE_REG = info.VI_V_CURRENT_LINE_REG;
    hostRegisters.VI_TIMING_REG = info.VI_TIMING_REG;
    hostRegisters.VI_V_SYNC_REG = info.VI_V_SYNC_REG;
    hostRegisters.VI_H_SYNC_REG = info.VI_H_SYNC_REG;
    hostRegisters.VI_LEAP_REG = info.VI_LEAP_REG;
    hostRegisters.VI_H_START_REG = info.VI_H_START_REG;
    hostRegisters.VI_V_START_REG = info.VI_V_START_REG;
    hostRegisters.VI_V_BURST_REG = info.VI_V_BURST_REG;
    hostRegisters.VI_X_SCALE_REG = info.VI_X_SCALE_REG;
    hostRegisters.VI_Y_SCALE_REG = info.VI_Y_SCALE_REG;
    hostRegisters.SP_STATUS_REG = nullptr;
    checkInterruptsCallback = info.checkInterrupts;
    return 1;
}

void RomOpen(void) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    if (dispatcher.workerThread) {
        // The host should have closed the last ROM; close it for it so that only one worker runs.
        logMessage(LOG_LEVEL_NOTICE, "RomOpen while a ROM is open: closing it first\n");
        dispatcher.running = false;
        dispatcher.stopWorkerThread();
    }
    rdramAddressMask = 0;
    dispatcher.startWorkerThread();
}

void RomClosed(void) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    logMessage(LOG_LEVEL_TRACE, "RomClosed\n");
    dispatcher.running = false;
    dispatcher.stopWorkerThread();
}

void ProcessDList(void) {
    logMessage(LOG_LEVEL_TRACE, "ProcessDList\n");
    ProcessDListCommand command;
    handOffWhileRunning(command);
}

void ProcessRDPList(void) {
    logMessage(LOG_LEVEL_TRACE, "ProcessRDPList\n");
    ProcessRDPListCommand command;
    handOffWhileRunning(command);
}

void UpdateScreen(void) {
    logMessage(LOG_LEVEL_TRACE, "UpdateScreen\n");
    ProcessUpdateScreenCommand command;
    handOffWhileRunning(command);
}

void FBRead(u32 address) {
    FBReadCommand command(address);
    handOffWhileRunning(command);
}

void ReadScreen(void** dest, s32* width, s32* height) {
    if (dest != nullptr)
        *dest = nullptr;
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    ReadScreenCommand command(dest, width, height);
    handOffWhileRunning(command);
}

void ShowCFB(void) {
    PluginApiDispatcher::instance().changeWorkerState(
        [] { rdpState.changed |= CHANGED_CPU_FB_WRITE; });
}

void ChangeWindow(void) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    logMessage(LOG_LEVEL_TRACE, "ChangeWindow\n");
    DisplayWindow& window = DisplayWindow::instance();
    window.toggleFullscreenRequested = true;
    if (!dispatcher.running && window.isFullscreen()) {
        if (window.drawer().hasRenderData())
            window.drawer().destroyRenderData();
        window.toggleFullscreen();
        window.toggleFullscreenRequested = false;
    }
}

void CaptureScreen(const char* directory) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    if (directory == nullptr)
        return;
    const std::wstring folder = widePath(directory);
    // The worker reads the folder when it serves the request, so it is written there too.
    dispatcher.changeWorkerState([&folder] {
        DisplayWindow& window = DisplayWindow::instance();
        const size_t length = std::min<size_t>(folder.size(), 259);
        std::wmemcpy(window.screenshotFolder, folder.data(), length);
        window.screenshotFolder[length] = L'\0';
        window.screenshotRequested = true;
    });
}

void FBWrite(u32 address, u32 size) {
    // The frame-buffer list and the upload's buffer belong to the worker.
    PluginApiDispatcher::instance().whileWorkerIdle([&] { recordHostWrite(address, size); });
}

void FBWList(void*, u32 size) {
    PluginApiDispatcher::instance();
    logMessage(LOG_LEVEL_NOTICE, "FBWList size=%u\n", size);
}

void FBGetFrameBufferInfo(void* records) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    if (records == nullptr)
        return;
    dispatcher.whileWorkerIdle(
        [&] { fillFrameBufferInfo(static_cast<HostFrameBufferInfo*>(records)); });
}

void GetDllInfo(HostPluginInfo* info) {
    PluginApiDispatcher::instance();
    if (info == nullptr)
        return;
    info->version = 0x0103;
    info->pluginType = HOST_PLUGIN_GRAPHICS;
    std::snprintf(info->name, sizeof info->name, "Tamsk's %s v4.2", pluginName);
    info->plainRdram = 0;
    info->swappedRdram = 1;
}

void DllConfig(void*) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    wchar_t folder[PLUGIN_PATH_LENGTH];
    getPluginFolder(folder);
    configDialogOpen = true;
    bool accepted = false;
    showSettingsDialog(folder, dispatcher.running ? rspState.romName : nullptr, &accepted);
    // The dialog runs here, on the host's thread; the settings it leaves are taken up by the
    // worker, which reads them while it draws.
    dispatcher.changeWorkerState([&folder, accepted] {
        if (currentSettings.generalEmulation.enableCustomSettings != 0)
            LoadCustomRomSettings(folder, rspState.romName);
        applyDerivedSettings();
        if (accepted)
            DisplayWindow::instance().resizeRequested = true;
    });
    configDialogOpen = false;
}

void DllAbout(void*) {
    // The about dialog shows the settings as the file holds them; the worker reads the record.
    PluginApiDispatcher::instance().changeWorkerState([] { loadConfiguration(); });
    wchar_t folder[PLUGIN_PATH_LENGTH];
    getPluginFolder(folder);
    showAboutDialog(folder);
}

void CloseDLL(void) {
    PluginApiDispatcher::instance();
}
void DllTest(void*) {
    PluginApiDispatcher::instance();
}
void DrawScreen(void) {
    PluginApiDispatcher::instance();
}
void MoveScreen(s32, s32) {
    PluginApiDispatcher::instance();
}
void ViStatusChanged(void) {
    PluginApiDispatcher::instance();
}
void ViWidthChanged(void) {
    PluginApiDispatcher::instance();
}
}
