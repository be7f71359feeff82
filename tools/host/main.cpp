// vantorix-host: loads the graphics plugin as an emulator would and runs a bundled scene.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"
#include "tools/host/TextureFilterSettings.h"

namespace fs = std::filesystem;

namespace {

// Runs a plugin from the command line and reports on standard output what it did. The options
// select one of three paths: a controller plugin is queried and closed, a graphics plugin shows
// one of its dialogs, or a graphics plugin draws a scene for some frames. The graphics paths write
// the ini file into the plugin's folder before loading it, since the settings are meant to be
// there when it starts. The scene path then goes through initiateGFX, romOpen, buildScene, the
// frame loop and romClosed in that order, and finally reads the plugin's log. The exit code is 2
// for bad arguments and 1 for a failure while running.
void usage() {
    std::printf(
        "usage: vantorix-host [--plugin FILE] [--scene NAME] [--frames N] [--out FILE.png]\n"
        "                     [--window] [--small-rdram] [--rom-title TITLE] [--screenshot]\n"
        "                     [--config] [--about] [--osd]\n"
        "                     [--texture-filter MODE[+MODE...]]\n"
        "       vantorix-host --input-plugin FILE [--config]\n"
        "scenes:");
    for (const std::string& name : host::sceneNames())
        std::printf(" %s", name.c_str());
    std::printf("\ntexture filter modes:");
    for (const std::string& name : host::textureFilterModeNames())
        std::printf(" %s", name.c_str());
    std::printf("\n");
}

// The default plugin lies one folder above the program's own: /b/host/vantorix-host leads to
// /b/Vantorix.so. dladdr only decides whether to try this; the path itself comes from
// /proc/self/exe. If either fails, the bare name is left for the loader to resolve.
fs::path defaultPlugin() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&usage), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code ec;
        const fs::path self = fs::canonical("/proc/self/exe", ec);
        if (!ec)
            return self.parent_path().parent_path() / "Vantorix.so";
    }
    return "Vantorix.so";
}

// Loads a controller plugin as a host would: its folder, GetDllInfo, InitiateControllers and,
// with --config, DllConfig, which returns when the user closes the plugin's window.
int runInputPlugin(const fs::path& file, bool config) {
    // The folder is declared before the plugin, so it is destroyed after it; keep this order while
    // the library is loaded from that folder.
    host::PluginFolder folder(file);
    host::LoadedPlugin plugin(folder.pluginPath());
    if (!plugin.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), plugin.error().c_str());
        return 1;
    }
    auto getDllInfo = plugin.function<void (*)(HostPluginInfo*)>("GetDllInfo");
    auto initiate = plugin.function<void (*)(void*, HostControllerSlot*)>("InitiateControllers");
    auto dllConfig = plugin.function<void (*)(void*)>("DllConfig");
    auto closeDll = plugin.function<void (*)(void)>("CloseDLL");
    // These three exports are required even without --config; CloseDLL is optional and tested
    // before its call.
    if (getDllInfo == nullptr || initiate == nullptr || dllConfig == nullptr) {
        std::fprintf(stderr, "%s is not a controller plugin\n", file.c_str());
        return 1;
    }
    HostPluginInfo info{};
    getDllInfo(&info);
    std::printf("plugin: %s (version 0x%04x, type %u)\n", info.name, info.version, info.pluginType);
    // Zeroed so that a port the plugin leaves alone is reported as absent.
    HostControllerSlot slots[4] = {};
    initiate(nullptr, slots);
    for (int port = 0; port < 4; ++port)
        std::printf("controller %d: %s\n", port + 1, slots[port].present ? "present" : "absent");
    if (config) {
        std::printf("DllConfig: the window stays open until it is closed\n");
        dllConfig(nullptr);
        std::printf("DllConfig returned\n");
    }
    if (closeDll != nullptr)
        closeDll();
    return 0;
}

// The screenshot files in the folder.
std::set<fs::path> screenshotsIn(const fs::path& folder) {
    // An ordered set, because main compares two of these listings with set_difference. A folder
    // that can't be opened sets ec and yields an empty set instead of throwing.
    std::set<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("Vantorix_", 0) == 0)
            files.insert(entry.path());
    return files;
}

} // namespace

int main(int argc, char** argv) {
    // Computed before the options are read, as --input-plugin also uses this path to find its
    // folder.
    fs::path plugin = defaultPlugin();
    std::string scene = host::sceneNames().front();
    fs::path out;
    int frames = 1;
    bool window = false;
    bool smallRdram = false;
    fs::path inputPlugin;
    std::string romTitle;
    bool screenshot = false;
    bool config = false, about = false;
    bool osd = false;
    std::string textureFilter;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i onto the value, so the loop doesn't read it again as an option. Callers must
        // test i + 1 < argc first: the null returned otherwise can't go into a path, a string or
        // atoi.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // With its value missing, an option fails its own test and falls through to the usage text
        // and exit code 2. For --frames, atoi turns a non-number into 0, which max raises to 1.
        if (arg == "--plugin" && i + 1 < argc)
            plugin = next();
        else if (arg == "--scene" && i + 1 < argc)
            scene = next();
        else if (arg == "--out" && i + 1 < argc)
            out = next();
        else if (arg == "--frames" && i + 1 < argc)
            frames = std::max(1, std::atoi(next()));
        else if (arg == "--window")
            window = true;
        else if (arg == "--small-rdram")
            smallRdram = true;
        else if (arg == "--input-plugin" && i + 1 < argc)
            inputPlugin = next();
        else if (arg == "--config")
            config = true;
        else if (arg == "--rom-title" && i + 1 < argc)
            romTitle = next();
        else if (arg == "--screenshot")
            screenshot = true;
        else if (arg == "--about")
            about = true;
        else if (arg == "--osd")
            osd = true;
        else if (arg == "--texture-filter" && i + 1 < argc)
            textureFilter = next();
        else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }

    // Takes over the whole run: of the other options only --config still matters, and --plugin
    // only as a place to look.
    if (!inputPlugin.empty()) {
        // A bare name is looked for beside the graphics plugin, where the build puts it.
        if (!inputPlugin.has_parent_path() && !fs::exists(inputPlugin))
            inputPlugin = plugin.parent_path() / "sdl_input" / inputPlugin;
        return runInputPlugin(inputPlugin, config);
    }

    host::PluginFolder folder(plugin);
    // The stream must close at the end of this block, so that the texture filter step finds a
    // complete file and appends its lines to [User], the last group.
    if (osd) {
        // The on-screen display's FPS and resolution lines, through the plugin's settings file.
        std::ofstream ini(folder.path() / "Vantorix.ini");
        ini << "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
               "onScreenDisplay\\showFPS=1\nonScreenDisplay\\showRenderingResolution=1\n"
               "onScreenDisplay\\showInternalResolution=1\n";
    }
    if (!textureFilter.empty()) {
        if (!host::writeTextureFilterSettings(folder.path(), textureFilter)) {
            std::fprintf(stderr, "unknown texture filter mode %s\n", textureFilter.c_str());
            usage();
            return 2;
        }
        std::printf("texture filter: %s\n", textureFilter.c_str());
    }
    // Declared before the graphics host and so destroyed after it, which keeps the window alive
    // while the host that was given its handle shuts down.
    std::unique_ptr<host::HostWindow> hostWindow;
    host::GraphicsHostOptions options;
    options.smallRdramWithGuard = smallRdram;
    if (!romTitle.empty())
        options.romTitle = romTitle;
    // The capture takes the picture shown before the frame that serves it, so a
    // screenshot needs a frame before the last one.
    if (screenshot)
        frames = std::max(frames, 2);
    std::error_code pathError;
    const fs::path shotFolder =
        fs::absolute(out.empty() ? fs::path(".") : out.parent_path(), pathError);
    // Taken before the plugin runs, so that older screenshots in the folder aren't reported as
    // new.
    const std::set<fs::path> shotsBefore = screenshotsIn(shotFolder);
    if (window) {
        hostWindow = std::make_unique<host::HostWindow>(640, 480);
        options.window = hostWindow->handle();
        if (options.window == nullptr)
            std::printf("no X display: drawing off-screen\n");
    }
    host::GraphicsHost gfx(options);
    if (!gfx.load(folder.pluginPath())) {
        std::fprintf(stderr, "cannot load %s: %s\n", plugin.c_str(), gfx.error().c_str());
        return 1;
    }
    const HostPluginInfo info = gfx.getDllInfo();
    std::printf("plugin: %s (version 0x%04x, type %u)\n", info.name, info.version, info.pluginType);
    std::printf("InitiateGFX: %d\n", gfx.initiateGFX());
    // Leaves before romOpen, so there is no romClosed to pair here. If both options are given,
    // DllConfig wins and DllAbout isn't opened.
    if (config || about) {
        // The dialogs run on this thread until the user closes them; no scene is drawn.
        host::LoadedPlugin& dialogPlugin = gfx.plugin();
        const char* exportName = config ? "DllConfig" : "DllAbout";
        auto open = dialogPlugin.function<void (*)(void*)>(exportName);
        if (open == nullptr) {
            std::fprintf(stderr, "the plugin has no %s\n", exportName);
            return 1;
        }
        open(nullptr);
        std::printf("%s returned\n", exportName);
        std::ifstream dialogLog(folder.path() / "vantorix.log");
        std::string logLine;
        while (std::getline(dialogLog, logLine))
            std::printf("plugin log: %s\n", logLine.c_str());
        return 0;
    }
    gfx.romOpen();
    std::printf("RomOpen: worker started\n");
    host::SceneInfo sceneInfo;
    // The ROM is already open here, so an unknown name must still pass through romClosed before
    // returning.
    if (!host::buildScene(scene, gfx, &sceneInfo)) {
        std::fprintf(stderr, "unknown scene %s\n", scene.c_str());
        gfx.romClosed();
        return 2;
    }
    std::printf("scene %s: microcode %s; %d commands in %d display lists\n", scene.c_str(),
                sceneInfo.microcode.c_str(), sceneInfo.commands, sceneInfo.lists);
    for (int frame = 0; frame < frames; ++frame) {
        // Requested before the last frame's list is processed: with two frames, frame 0 supplies
        // the picture and the request goes in at frame 1.
        if (screenshot && frame == frames - 1) {
            gfx.captureScreen(shotFolder.string() + "/");
            std::printf("CaptureScreen: %s/\n", shotFolder.c_str());
        }
        // Cleared for each frame, so that bit 0x20 in the report below comes from this frame and
        // not an earlier one.
        gfx.reg(host::MI_INTR) = 0;
        // The counter keeps running across frames, so the report prints a difference: 3 before and
        // 5 after gives 2.
        const int before = host::GraphicsHost::interruptCount();
        gfx.processDList();
        // Many scenes may leave this empty, and calling an empty std::function throws. It runs
        // before the report and updateScreen, so both come after what it changes.
        if (sceneInfo.afterList)
            sceneInfo.afterList(gfx);
        std::printf(
            "frame %d: scene %s, MI_INTR 0x%02x (DP interrupt %s), check-interrupts calls %d\n",
            frame, scene.c_str(), gfx.reg(host::MI_INTR),
            (gfx.reg(host::MI_INTR) & 0x20) != 0 ? "raised" : "not raised: no full sync ran",
            host::GraphicsHost::interruptCount() - before);
        gfx.updateScreen();
    }
    int status = 0;
    if (!out.empty()) {
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        // Read while the ROM is still open. A failure only sets the status, so the plugin is still
        // closed and its log still printed.
        if (gfx.readScreen(rgb, width, height) && host::writePng(out, rgb, width, height)) {
            std::printf("wrote %s (%d x %d)\n", out.c_str(), width, height);
        } else {
            std::fprintf(stderr, "could not read the screen into %s\n", out.c_str());
            status = 1;
        }
    }
    gfx.romClosed();
    std::printf("RomClosed: worker joined\n");
    if (screenshot) {
        // Listed after romClosed, so a file finished during shutdown counts too. Only names
        // missing from the first listing are fresh.
        const std::set<fs::path> written = screenshotsIn(shotFolder);
        std::vector<fs::path> fresh;
        std::set_difference(written.begin(), written.end(), shotsBefore.begin(), shotsBefore.end(),
                            std::back_inserter(fresh));
        if (fresh.empty()) {
            std::fprintf(stderr, "no screenshot was written into %s\n", shotFolder.c_str());
            status = 1;
        }
        for (const fs::path& file : fresh)
            std::printf("screenshot: %s\n", file.c_str());
    }
    // The plugin logs errors (an unknown microcode, a list that ended early) into its folder.
    std::ifstream log(folder.path() / "vantorix.log");
    std::string line;
    // Both flags stay set once a line matches. They rest on the wording of the plugin's log
    // messages, so a change there must be repeated here.
    bool unknownMicrocode = false, endedEarly = false;
    while (std::getline(log, line)) {
        std::printf("plugin log: %s\n", line.c_str());
        unknownMicrocode = unknownMicrocode || line.find("unknown ucode") != std::string::npos;
        endedEarly = endedEarly || line.find("list ended") != std::string::npos;
    }
    // These findings are printed only; the exit code reflects just the picture and the screenshot.
    std::printf("microcode %s; display lists %s\n",
                unknownMicrocode ? "NOT recognised" : "recognised",
                endedEarly ? "ended early (see the log)" : "ran to their end");
    return status;
}
