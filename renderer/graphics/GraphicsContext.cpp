// The graphics back-end holder.
#include "renderer/graphics/GraphicsContext.h"

GraphicsContext gfxContext;

void GraphicsContext::destroy() { m_initialized = false; }
