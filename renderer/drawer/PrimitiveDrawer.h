// The primitive drawer: triangles, lines, rectangles and the on-screen display.
#pragma once

class PrimitiveDrawer {
public:
    // GPU objects, programs and textures of the drawer, built on the worker with the context current.
    void createRenderData();
    void destroyRenderData();
    bool hasRenderData() const { return m_renderData; }

private:
    bool m_renderData = false;
};
