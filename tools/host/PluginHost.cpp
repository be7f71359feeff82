// The host stand-in: plugin folders, dlopen, emulated memory and the graphics exports.
#include "tools/host/PluginHost.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace host {

namespace fs = std::filesystem;

// Runs a graphics plugin outside an emulator: a copy of the plugin is opened as a shared object,
// and its exports are looked up by name at each call. GraphicsHost owns the memory and registers,
// and initiateGFX hands the plugin pointers to them, so later writes by the host are visible to
// the plugin without another call. A missing export turns its call into a no-op or a zero result.
// Pictures come back through ReadScreen, are turned into top-first RGB and can go to writePng.
// HostWindow supplies an optional X11 window and synthetic key presses.
PluginFolder::PluginFolder(const fs::path& pluginFile)
    : m_pluginName(pluginFile.filename().string()) {
    std::string pattern = (fs::temp_directory_path() / "vantorix-plugins-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern then holds the real folder name.
    // On failure m_path stays empty, and the destructor takes that as nothing to remove.
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    m_path = pattern;
    std::error_code ec;
    // With the error code overload a failed copy does not throw; it surfaces when the plugin at
    // pluginPath is loaded.
    fs::copy_file(pluginFile, m_path / m_pluginName, fs::copy_options::overwrite_existing, ec);
}

PluginFolder::~PluginFolder() {
    std::error_code ec;
    if (!m_path.empty())
        fs::remove_all(m_path, ec);
}

LoadedPlugin::LoadedPlugin(const fs::path& file) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // with a message instead of stopping a later call. RTLD_LOCAL keeps its symbols from resolving
    // references in libraries loaded afterwards.
    m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr)
        m_error = dlerror();
}

LoadedPlugin::~LoadedPlugin() {
    unload();
}

LoadedPlugin::LoadedPlugin(LoadedPlugin&& other) noexcept
    : m_handle(other.m_handle), m_error(other.m_error) {
    // The source must give up the handle, or its destructor would close the library that this
    // object now uses.
    other.m_handle = nullptr;
}

LoadedPlugin& LoadedPlugin::operator=(LoadedPlugin&& other) noexcept {
    if (this != &other) {
        // The library held so far is closed first; overwriting its handle would leave it open for
        // the rest of the process.
        unload();
        m_handle = other.m_handle;
        m_error = other.m_error;
        other.m_handle = nullptr;
    }
    return *this;
}

void* LoadedPlugin::symbol(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

void LoadedPlugin::unload() {
    if (m_handle != nullptr)
        dlclose(m_handle);
    m_handle = nullptr;
}

namespace {
// The callback takes no argument that could name a host, so the count lives at namespace scope. It
// is atomic so that calls from a plugin's own threads are counted correctly.
std::atomic<int> interrupts{0};
void countInterrupt() {
    ++interrupts;
}

// NTSC 320 x 240 at 16 bits, as a game leaves the VI after boot; the gamma bit (0x8) is clear,
// so the picture is shown without the gamma-correction pass.
constexpr uint32_t kNtscVi[] = {
    /*VI_STATUS*/ 0x00003206,  /*VI_ORIGIN*/ 0x00100000,
    /*VI_WIDTH*/ 320,          /*VI_INTR*/ 2,
    /*VI_V_CURRENT_LINE*/ 0,   /*VI_TIMING*/ 0x03E52239,
    /*VI_V_SYNC*/ 0x0000020D,  /*VI_H_SYNC*/ 0x00000C15,
    /*VI_LEAP*/ 0x0C150C15,    /*VI_H_START*/ 0x006C02EC,
    /*VI_V_START*/ 0x002501FF, /*VI_V_BURST*/ 0x000E0204,
    /*VI_X_SCALE*/ 0x00000200, /*VI_Y_SCALE*/ 0x00000400};
} // namespace

int GraphicsHost::interruptCount() {
    return interrupts.load();
}
void GraphicsHost::resetInterruptCount() {
    interrupts = 0;
}

GraphicsHost::GraphicsHost(const GraphicsHostOptions& options)
    : m_options(options), m_dmem(4096), m_imem(4096), m_romHeader(64) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // 0x400000 bytes are 4 MiB and 0x800000 are 8 MiB. The guard page is added to the mapping but
    // not to m_rdramSize, so the destructor must unmap m_mappingSize.
    m_rdramSize = options.smallRdramWithGuard ? 0x400000 : 0x800000;
    m_mappingSize = m_rdramSize + (options.smallRdramWithGuard ? page : 0);
    void* block =
        mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // With both sizes at 0 and m_rdram null, the RDRAM accessors do nothing. The ROM header and
    // the registers stay zero in this case.
    if (block == MAP_FAILED) {
        m_error = "RDRAM could not be mapped";
        m_rdramSize = 0;
        m_mappingSize = 0;
        return;
    }
    m_rdram = static_cast<uint8_t*>(block);
    // An access just past the 4 MiB now faults at once instead of reading or changing unrelated
    // memory.
    if (options.smallRdramWithGuard)
        mprotect(m_rdram + m_rdramSize, page, PROT_NONE);
    // The ROM header, like RDRAM, is held in 32-bit words of host order.
    for (size_t i = 0; i < 20; ++i)
        m_romHeader[(0x20 + i) ^ 3] =
            i < options.romTitle.size() ? static_cast<uint8_t>(options.romTitle[i]) : ' ';
    // The table is copied by position, so its order must match the enum from VI_STATUS to
    // VI_Y_SCALE.
    for (size_t i = 0; i < sizeof kNtscVi / sizeof kNtscVi[0]; ++i)
        m_registers[VI_STATUS + i] = kNtscVi[i];
}

GraphicsHost::~GraphicsHost() {
    // Members are destroyed only after this body, so the plugin is unloaded by hand: code that
    // runs while it closes may still use the RDRAM pointer it was given.
    m_plugin.unload();
    if (m_rdram != nullptr)
        munmap(m_rdram, m_mappingSize);
}

bool GraphicsHost::load(const fs::path& pluginFile) {
    // The temporary opens the new file before the move assignment closes the old library.
    m_plugin = LoadedPlugin(pluginFile);
    if (!m_plugin.loaded())
        m_error = m_plugin.error();
    return m_plugin.loaded();
}

// The word goes in without a byte swap because RDRAM holds host-order words. The address is
// rounded down to a word: 0x102 writes the word at 0x100.
void GraphicsHost::writeRdram32(uint32_t address, uint32_t value) {
    if (m_rdram != nullptr && address + 4 <= m_rdramSize)
        std::memcpy(m_rdram + (address & ~3u), &value, 4);
}

uint32_t GraphicsHost::readRdram32(uint32_t address) const {
    uint32_t value = 0;
    if (m_rdram != nullptr && address + 4 <= m_rdramSize)
        std::memcpy(&value, m_rdram + (address & ~3u), 4);
    return value;
}

void GraphicsHost::writeDmem32(uint32_t offset, uint32_t value) {
    if (offset + 4 <= m_dmem.size())
        std::memcpy(m_dmem.data() + (offset & ~3u), &value, 4);
}

// The record holds pointers into this object, so a plugin may use them only while the host exists.
HostGraphicsInfo GraphicsHost::graphicsInfo() {
    HostGraphicsInfo info{};
    info.mainWindow = m_options.window;
    info.statusBar = nullptr;
    info.swappedRdram = 1;
    info.romHeader = m_romHeader.data();
    info.rdram = m_rdram;
    info.dmem = m_dmem.data();
    info.imem = m_imem.data();
    // The register pointers are filled as an array, which relies on the record declaring them one
    // after another from MI_INTR_REG in the order of HostRegister.
    uint32_t** slots = &info.MI_INTR_REG;
    for (int i = 0; i < HOST_REGISTER_COUNT; ++i)
        slots[i] = &m_registers[i];
    info.checkInterrupts = countInterrupt;
    return info;
}

HostPluginInfo GraphicsHost::getDllInfo() {
    HostPluginInfo info{};
    if (auto f = m_plugin.function<void (*)(HostPluginInfo*)>("GetDllInfo"))
        f(&info);
    return info;
}

int GraphicsHost::initiateGFX() {
    auto f = m_plugin.function<HostBool (*)(HostGraphicsInfo)>("InitiateGFX");
    return f ? f(graphicsInfo()) : 0;
}

// The lookup result is scoped to the if, and the semicolon at the place of use ends the call.
#define HOST_CALL(name)                                                                            \
    if (auto f = m_plugin.function<void (*)()>(name))                                              \
    f()

void GraphicsHost::romOpen() {
    HOST_CALL("RomOpen");
}
void GraphicsHost::romClosed() {
    HOST_CALL("RomClosed");
}
void GraphicsHost::processDList() {
    HOST_CALL("ProcessDList");
}
void GraphicsHost::processRDPList() {
    HOST_CALL("ProcessRDPList");
}
void GraphicsHost::updateScreen() {
    HOST_CALL("UpdateScreen");
}
#undef HOST_CALL

void GraphicsHost::fbWrite(uint32_t address, uint32_t size) {
    if (auto f = m_plugin.function<void (*)(uint32_t, uint32_t)>("FBWrite"))
        f(address, size);
}

void GraphicsHost::captureScreen(const std::string& folder) {
    if (auto f = m_plugin.function<void (*)(const char*)>("CaptureScreen"))
        f(folder.c_str());
}

void* GraphicsHost::readScreenPixels(int& width, int& height) {
    auto f = m_plugin.function<void (*)(void**, int32_t*, int32_t*)>("ReadScreen");
    width = height = 0;
    if (f == nullptr)
        return nullptr;
    void* pixels = nullptr;
    int32_t w = 0, h = 0;
    f(&pixels, &w, &h);
    // An unusable size is reported as null, so the block is freed here because the caller has
    // nothing to free. free accepts null as well.
    if (pixels == nullptr || w <= 0 || h <= 0) {
        std::free(pixels);
        return nullptr;
    }
    width = w;
    height = h;
    return pixels;
}

bool GraphicsHost::readScreen(std::vector<uint8_t>& rgb, int& width, int& height) {
    rgb.clear();
    int w = 0, h = 0;
    void* pixels = readScreenPixels(w, h);
    width = height = 0;
    if (pixels == nullptr)
        return false;
    // ReadScreen gives BGR with the bottom row first.
    rgb.resize(static_cast<size_t>(w) * h * 3);
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < h; ++y) {
        // Rows are packed without padding. With h = 240, output row 0 comes from source row 239.
        const uint8_t* row = src + static_cast<size_t>(h - 1 - y) * w * 3;
        uint8_t* out = rgb.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    std::free(pixels);
    width = w;
    height = h;
    return true;
}

bool writePng(const fs::path& file, const std::vector<uint8_t>& rgb, int width, int height) {
    // The size check keeps the PNG writer from reading past the end of the pixels.
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), width * 3, nullptr);
    png_image_free(&image);
    return ok != 0;
}

HostWindow::HostWindow(int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "Vantorix host");
    XMapWindow(display, window);
    // Waiting for the server makes sure the window exists before its id is used through another
    // connection.
    XSync(display, False);
    m_display = display;
    // An X11 window id is an integer, carried in the pointer by value; it is cast back and must
    // not be dereferenced.
    m_window = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
}

bool HostWindow::focus() {
    if (m_display == nullptr)
        return false;
    auto* display = static_cast<Display*>(m_display);
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(m_window));
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Window focused = 0;
    int revert = 0;
    // Setting the focus returns no result, so the outcome is read back from the server.
    XGetInputFocus(display, &focused, &revert);
    return focused == window;
}

bool HostWindow::sendKey(unsigned long keySym, bool down) {
    if (m_display == nullptr)
        return false;
    auto* display = static_cast<Display*>(m_display);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    // A zero key code means that no key of the current layout produces the symbol.
    const KeyCode code = XKeysymToKeycode(display, keySym);
    if (code == 0)
        return false;
    // The event goes through the server as if typed, so it reaches the window that has the focus;
    // call focus first.
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

HostWindow::~HostWindow() {
    if (m_display != nullptr) {
        auto* display = static_cast<Display*>(m_display);
        XDestroyWindow(display, static_cast<Window>(reinterpret_cast<uintptr_t>(m_window)));
        XCloseDisplay(display);
    }
}

} // namespace host
