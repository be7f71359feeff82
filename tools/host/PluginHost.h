// A stand-in for the emulator: loads a plugin with dlopen and drives its exports with real memory
// and registers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "include/host_plugin_api.h"

namespace host {

// A temporary folder that holds a copy of a plugin, as a host's plugin folder would.
class PluginFolder {
  public:
    // Copies the plugin file (and any extra files) into a fresh temporary folder.
    explicit PluginFolder(const std::filesystem::path& pluginFile);
    ~PluginFolder();
    PluginFolder(const PluginFolder&) = delete;
    PluginFolder& operator=(const PluginFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path pluginPath() const { return m_path / m_pluginName; }

  private:
    std::filesystem::path m_path;
    std::string m_pluginName;
};

// A loaded shared object.
class LoadedPlugin {
  public:
    LoadedPlugin() = default;
    explicit LoadedPlugin(const std::filesystem::path& file);
    ~LoadedPlugin();
    LoadedPlugin(LoadedPlugin&& other) noexcept;
    LoadedPlugin& operator=(LoadedPlugin&& other) noexcept;

    bool loaded() const { return m_handle != nullptr; }
    const std::string& error() const { return m_error; }
    void* symbol(const char* name) const;
    template <typename F> F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    // Unloads the library now.
    void unload();

  private:
    void* m_handle = nullptr;
    std::string m_error;
};

struct GraphicsHostOptions {
    // 8 MiB of RDRAM, or 4 MiB followed by a page without access.
    bool smallRdramWithGuard = false;
    std::string romTitle = "VANTORIX SCENE";
    // An X11 window id, or null for off-screen rendering.
    void* window = nullptr;
};

// The register words the host hands to InitiateGFX, in the host's order.
enum HostRegister {
    MI_INTR,
    DPC_START,
    DPC_END,
    DPC_CURRENT,
    DPC_STATUS,
    DPC_CLOCK,
    DPC_BUFBUSY,
    DPC_PIPEBUSY,
    DPC_TMEM,
    VI_STATUS,
    VI_ORIGIN,
    VI_WIDTH,
    VI_INTR,
    VI_V_CURRENT_LINE,
    VI_TIMING,
    VI_V_SYNC,
    VI_H_SYNC,
    VI_LEAP,
    VI_H_START,
    VI_V_START,
    VI_V_BURST,
    VI_X_SCALE,
    VI_Y_SCALE,
    HOST_REGISTER_COUNT
};

// Host memory and the graphics plugin's exports.
class GraphicsHost {
  public:
    explicit GraphicsHost(const GraphicsHostOptions& options = {});
    ~GraphicsHost();
    GraphicsHost(const GraphicsHost&) = delete;
    GraphicsHost& operator=(const GraphicsHost&) = delete;

    // Loads the plugin file; false with error() set when it cannot be loaded.
    bool load(const std::filesystem::path& pluginFile);
    const std::string& error() const { return m_error; }
    LoadedPlugin& plugin() { return m_plugin; }

    uint8_t* rdram() const { return m_rdram; }
    uint32_t rdramSize() const { return m_rdramSize; }
    uint8_t* dmem() { return m_dmem.data(); }
    uint8_t* imem() { return m_imem.data(); }
    uint8_t* romHeader() { return m_romHeader.data(); }
    uint32_t& reg(HostRegister which) { return m_registers[which]; }
    // Calls of the check-interrupts callback so far (all hosts of the process).
    static int interruptCount();
    static void resetInterruptCount();

    // Writes an N64 32-bit word into RDRAM or DMEM in the host's word order.
    void writeRdram32(uint32_t address, uint32_t value);
    uint32_t readRdram32(uint32_t address) const;
    void writeDmem32(uint32_t offset, uint32_t value);

    // The record that InitiateGFX receives.
    HostGraphicsInfo graphicsInfo();

    HostPluginInfo getDllInfo();
    int initiateGFX();
    void romOpen();
    void romClosed();
    void processDList();
    void processRDPList();
    void updateScreen();
    // Tells the plugin that the CPU wrote size bytes at the address.
    void fbWrite(uint32_t address, uint32_t size);
    // Asks for a screenshot into the folder (a trailing '/' included) at the next screen update.
    void captureScreen(const std::string& folder);
    // Reads the picture through ReadScreen: RGB, top row first.
    bool readScreen(std::vector<uint8_t>& rgb, int& width, int& height);
    // ReadScreen as the export gives it: BGR rows bottom first in a malloc'd block the caller
    // frees, or null.
    void* readScreenPixels(int& width, int& height);

  private:
    GraphicsHostOptions m_options;
    LoadedPlugin m_plugin;
    std::string m_error;
    uint8_t* m_rdram = nullptr;
    size_t m_mappingSize = 0;
    uint32_t m_rdramSize = 0;
    std::vector<uint8_t> m_dmem;
    std::vector<uint8_t> m_imem;
    std::vector<uint8_t> m_romHeader;
    uint32_t m_registers[HOST_REGISTER_COUNT] = {};
};

// Writes RGB pixels (top row first) as an 8-bit PNG; false when the file cannot be written.
bool writePng(const std::filesystem::path& file, const std::vector<uint8_t>& rgb, int width,
              int height);

// An X11 window for hosts that draw on screen; null when no display is available.
class HostWindow {
  public:
    HostWindow(int width, int height);
    ~HostWindow();
    void* handle() const { return m_window; }
    // Gives the window the input focus; false without a window.
    bool focus();
    // Presses (down) or releases a key, named by its X11 key symbol, through the XTest
    // extension; false when the display has no such extension or key.
    bool sendKey(unsigned long keySym, bool down);

  private:
    void* m_display = nullptr;
    void* m_window = nullptr;
};

} // namespace host
