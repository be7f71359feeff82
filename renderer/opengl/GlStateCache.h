// The last value of every piece of GL state the back end sets, so unchanged state costs no GL call.
#pragma once
#include "core/Types.h"
#include "renderer/opengl/GlFunctions.h"
#include <unordered_map>

namespace opengl {

inline constexpr u32 UNKNOWN_TARGET = 0xFFFFFFFFu;
inline constexpr s32 UNKNOWN_VALUE = -1;

struct EnableState {
    s32 state = -1;              // -1 unknown, 0 disabled, 1 enabled
    u32 target = UNKNOWN_TARGET; // the enum to pass; all ones: does not apply to this context
};

struct TextureParameterCacheEntry {
    s32 magFilter = 0;
    s32 minFilter = 0;
    s32 wrapS = 0;
    s32 wrapT = 0;
    s32 maxLevel = 0;
    f32 maxAnisotropy = 0.0f;
};

// The active unit and, per unit, the names bound to its 2D and multisample targets, so that draws
// alternating between units rebind nothing.  Units past the table and other targets always bind.
struct TextureBinding {
    static constexpr u32 UNITS = 32;
    static constexpr u32 UNKNOWN_NAME = 0xFFFFFFFFu;

    s32 activeUnit = -1;
    u32 name2D[UNITS];
    u32 nameMultisample[UNITS];

    TextureBinding() {
        for (u32 unit = 0; unit < UNITS; ++unit)
            name2D[unit] = nameMultisample[unit] = UNKNOWN_NAME;
    }
    // The cached name of (unit, target); null where nothing is cached.
    u32* slot(u32 unit, u32 target) {
        if (unit >= UNITS)
            return nullptr;
        if (target == GL_TEXTURE_2D)
            return &name2D[unit];
        if (target == GL_TEXTURE_2D_MULTISAMPLE)
            return &nameMultisample[unit];
        return nullptr;
    }
};

// One record serves every target of its kind: binding the same name to another target rebinds.
struct BindingRecord {
    using BindFunction = void (*)(GLenum, GLuint);

    u32 target = UNKNOWN_TARGET;
    u32 name = 0;
    // Framebuffers: the name bound for drawing (by GL_FRAMEBUFFER or GL_DRAW_FRAMEBUFFER), or
    // UNKNOWN_TARGET while it is not known.
    u32 drawName = UNKNOWN_TARGET;
    // The table entry to call, read at each bind so that a swapped entry is honoured.
    BindFunction GlFunctions::*bindFunction = nullptr;

    void bind(u32 newTarget, u32 newName) {
        if (newTarget == target && newName == name)
            return;
        target = newTarget;
        name = newName;
        if (newTarget == GL_FRAMEBUFFER || newTarget == GL_DRAW_FRAMEBUFFER)
            drawName = newName;
        (gl.*bindFunction)(newTarget, newName);
    }
    void reset() {
        target = UNKNOWN_TARGET;
        name = 0;
        drawName = UNKNOWN_TARGET;
    }
};

// Compares a float with its cached value by bit pattern.
bool sameBits(f32 a, f32 b);

struct GlStateCache {
    // isGLES: the depth-clamp entry is made inapplicable at once.  indexedBlend: the context has
    // glEnablei/glDisablei (chosen by version, as a stub is never null).
    GlStateCache(bool isGLES, bool indexedBlend);

    std::unordered_map<u32, TextureParameterCacheEntry> textureParameters;
    std::unordered_map<u32, EnableState> enableStates;
    TextureBinding textureBinding;
    BindingRecord framebufferBinding;
    BindingRecord renderbufferBinding;
    BindingRecord bufferBinding;
    s32 cullFace = UNKNOWN_VALUE;
    s32 depthMask = UNKNOWN_VALUE;
    s32 depthFunc = UNKNOWN_VALUE;
    s32 viewport[4] = {-1, -1, -1, -1};
    s32 scissor[4] = {-1, -1, -1, -1};
    s32 blendFunc[2] = {-1, -1};
    f32 blendColor[4];
    f32 clearColor[4];
    s32 vertexAttribArrayEnabled[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    u32 currentProgram = 0;
    s32 unpackAlignment = UNKNOWN_VALUE;
    bool indexedBlend = false;

    // The entry of a capability, made (state -1, target = the capability) when missing.
    EnableState& enableState(u32 capability);
    void setEnabled(u32 capability, bool enable);
    // Binds name to target of unit unless it is bound there already; makes the unit active only
    // when a bind is needed.
    void bindTexture(u32 unit, u32 target, u32 name);
    // Makes the unit active: the texture calls that act on a binding (image, parameters) act on
    // the active unit's.
    void activateTextureUnit(u32 unit);
    // bindTexture, then the unit made active, for an upload or a parameter change that follows.
    void bindTextureForUpdate(u32 unit, u32 target, u32 name) {
        bindTexture(unit, target, name);
        activateTextureUnit(unit);
    }
    // Through vertexAttribArrayEnabled.
    void setVertexAttribArray(u32 location, bool enable);
};

} // namespace opengl
