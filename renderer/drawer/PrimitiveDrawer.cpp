// The primitive drawer's render data.
#include "renderer/drawer/PrimitiveDrawer.h"

#include "framebuffer/FrameBufferInfo.h"

void PrimitiveDrawer::createRenderData() {
    resetFrameBufferInfo();
    m_renderData = true;
}

void PrimitiveDrawer::destroyRenderData() { m_renderData = false; }
