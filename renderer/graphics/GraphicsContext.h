// The holder of the graphics back end through which the emulation reaches the GPU.
#pragma once

class GraphicsContext {
public:
    // Releases the back end's objects; the context itself belongs to the display window.
    void destroy();
    bool isInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

extern GraphicsContext gfxContext;
