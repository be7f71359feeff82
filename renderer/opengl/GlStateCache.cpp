// The GL state cache.
#include "renderer/opengl/GlStateCache.h"
#include <cstring>

namespace opengl {

// Remembers GL state so that calls which would change nothing are skipped. Setters compare the
// wanted value with the record and, if it differs, update the record and call GL. State changed
// behind the cache's back makes the record wrong, and later calls may then be skipped.
bool sameBits(f32 a, f32 b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

GlStateCache::GlStateCache(bool isGLES, bool indexedBlend) : indexedBlend(indexedBlend) {
    // As a float, all bits set is a NaN, which matches no ordinary colour.
    std::memset(blendColor, 0xFF, sizeof blendColor);
    std::memset(clearColor, 0xFF, sizeof clearColor);
    framebufferBinding.bindFunction = &GlFunctions::BindFramebuffer;
    renderbufferBinding.bindFunction = &GlFunctions::BindRenderbuffer;
    bufferBinding.bindFunction = &GlFunctions::BindBuffer;
    if (isGLES)
        enableStates[GL_DEPTH_CLAMP] = EnableState{-1, UNKNOWN_TARGET};
}

EnableState& GlStateCache::enableState(u32 capability) {
    auto [it, inserted] = enableStates.try_emplace(capability);
    // State -1 is neither on nor off, so the first setEnabled reaches GL.
    if (inserted)
        it->second = EnableState{-1, capability};
    return it->second;
}

void GlStateCache::setEnabled(u32 capability, bool enable) {
    EnableState& entry = enableState(capability);
    const s32 wanted = enable ? 1 : 0;
    if (entry.target == UNKNOWN_TARGET || entry.state == wanted)
        return;
    entry.state = wanted;
    // Indexed blending switches draw buffer 0 only.
    if (capability == GL_BLEND && indexedBlend) {
        if (enable)
            gl.Enablei(GL_BLEND, 0);
        else
            gl.Disablei(GL_BLEND, 0);
        return;
    }
    if (enable)
        gl.Enable(entry.target);
    else
        gl.Disable(entry.target);
}

void GlStateCache::bindTexture(u32 unit, u32 target, u32 name) {
    // A null slot means the binding is not tracked, so it is issued each time.
    u32* bound = textureBinding.slot(unit, target);
    // Returning here leaves the active unit unchanged; callers that need it call
    // activateTextureUnit.
    if (bound != nullptr && *bound == name)
        return;
    activateTextureUnit(unit);
    gl.BindTexture(target, name);
    if (bound != nullptr)
        *bound = name;
}

void GlStateCache::activateTextureUnit(u32 unit) {
    if (textureBinding.activeUnit == static_cast<s32>(unit))
        return;
    textureBinding.activeUnit = static_cast<s32>(unit);
    gl.ActiveTexture(GL_TEXTURE0 + unit);
}

void GlStateCache::setVertexAttribArray(u32 location, bool enable) {
    // Locations from 8 up are ignored, with no GL call.
    if (location >= 8)
        return;
    const s32 wanted = enable ? 1 : 0;
    if (vertexAttribArrayEnabled[location] == wanted)
        return;
    vertexAttribArrayEnabled[location] = wanted;
    if (enable)
        gl.EnableVertexAttribArray(location);
    else
        gl.DisableVertexAttribArray(location);
}

} // namespace opengl
