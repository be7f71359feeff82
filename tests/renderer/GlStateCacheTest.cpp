// The state cache: unchanged state costs no GL call, and the clears and binds keep their promises.
#include "BackendFixture.h"
#include "tests/support/gl/GlCallCounter.h"

using gltest::CallCounter;
using opengl::gl;
using opengl::GlFunctions;

// Drives the context's state setters and checks them from two sides: how many GL calls get
// through, and what GL itself reports afterwards. A call counter is built just before the calls
// under test, so setup ahead of it does not add to the count. Where a count alone could hide a
// stale cache, the tests query GL or read pixels back. State carries over from one step to the
// next within a test, so the order of the calls is part of what is checked.
class StateCacheTest : public BackendTest {};

TEST_F(StateCacheTest, SettingTheSameStateTwiceMakesOneCall) {
    {
        // The inner block ends this counter's life before the next state is tried.
        CallCounter<&GlFunctions::Viewport> calls;
        ctx->setViewport(0, 0, 64, 32);
        ctx->setViewport(0, 0, 64, 32);
        EXPECT_EQ(calls.calls(), 1);
        // Only the height differs, 33 against 32, so a change in one argument is enough to need a
        // second call.
        ctx->setViewport(0, 0, 64, 33);
        EXPECT_EQ(calls.calls(), 2);
    }
    {
        CallCounter<&GlFunctions::Scissor> calls;
        ctx->setScissor(1, 2, 3, 4);
        ctx->setScissor(1, 2, 3, 4);
        EXPECT_EQ(calls.calls(), 1);
    }
    {
        CallCounter<&GlFunctions::CullFace> calls;
        ctx->setCullFace(GL_BACK);
        ctx->setCullFace(GL_BACK);
        // Back, back, front gives two calls: one for the first back and one for the change to
        // front.
        ctx->setCullFace(GL_FRONT);
        EXPECT_EQ(calls.calls(), 2);
    }
    {
        CallCounter<&GlFunctions::DepthFunc> calls;
        ctx->setDepthFunction(GL_LEQUAL);
        ctx->setDepthFunction(GL_LEQUAL);
        EXPECT_EQ(calls.calls(), 1);
    }
    {
        CallCounter<&GlFunctions::DepthMask> calls;
        // One call is expected for the first false, so depth writes must not already be cached as
        // off here.
        ctx->setDepthWriteEnabled(false);
        ctx->setDepthWriteEnabled(false);
        EXPECT_EQ(calls.calls(), 1);
    }
    {
        CallCounter<&GlFunctions::BlendFunc> calls;
        ctx->setBlendFunction(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ctx->setBlendFunction(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(calls.calls(), 1);
    }
    {
        CallCounter<&GlFunctions::BlendColor> calls;
        ctx->setBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
        ctx->setBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
        EXPECT_EQ(calls.calls(), 1);
    }
    {
        CallCounter<&GlFunctions::PixelStorei> calls;
        ctx->setUnpackAlignment(1);
        ctx->setUnpackAlignment(1);
        EXPECT_EQ(calls.calls(), 1);
        EXPECT_EQ(ctx->getUnpackAlignment(), 1);
    }
    {
        // On, on, off, off must come out as one Enable and one Disable; each repeat is dropped.
        CallCounter<&GlFunctions::Enable> enables;
        CallCounter<&GlFunctions::Disable> disables;
        ctx->setCapabilityEnabled(GL_DEPTH_TEST, true);
        ctx->setCapabilityEnabled(GL_DEPTH_TEST, true);
        ctx->setCapabilityEnabled(GL_DEPTH_TEST, false);
        ctx->setCapabilityEnabled(GL_DEPTH_TEST, false);
        EXPECT_EQ(enables.calls(), 1);
        EXPECT_EQ(disables.calls(), 1);
        EXPECT_FALSE(ctx->isCapabilityEnabled(GL_DEPTH_TEST));
    }
    {
        graphics::TextureBindParams bind;
        bind.handle = ctx->createTexture(GL_TEXTURE_2D);
        bind.textureUnitIndex = 1;
        bind.target = GL_TEXTURE_2D;
        // Counting starts after the texture is created, so any binding done by createTexture is
        // left out.
        CallCounter<&GlFunctions::ActiveTexture> active;
        CallCounter<&GlFunctions::BindTexture> binds;
        ctx->bindTexture(bind);
        ctx->bindTexture(bind);
        // Exactly one switch is expected, which needs a unit other than 1 to be active beforehand.
        EXPECT_EQ(active.calls(), 1);
        EXPECT_EQ(binds.calls(), 1);
        ctx->deleteTexture(bind.handle);
    }
    {
        CallCounter<&GlFunctions::UseProgram> calls;
        // This test has bound no program, so there is nothing to unbind and GL must not be called.
        ctx->unbindShaderProgram();
        EXPECT_EQ(calls.calls(), 0);
    }
}

TEST_F(StateCacheTest, BlendEnableReachesGl) {
    ctx->setCapabilityEnabled(GL_BLEND, true);
    GLint enabled = 0;
    gl.GetIntegerv(GL_BLEND, &enabled);
    EXPECT_EQ(enabled, 1);
    ctx->setCapabilityEnabled(GL_BLEND, false);
    // The variable still holds 1 from the first query, so reading 0 proves that GL wrote the new
    // value.
    gl.GetIntegerv(GL_BLEND, &enabled);
    EXPECT_EQ(enabled, 0);
}

TEST_F(StateCacheTest, DepthClampOnlyOnDesktop) {
    CallCounter<&GlFunctions::Enable> enables;
    ctx->setCapabilityEnabled(GL_DEPTH_CLAMP, true);
    if (isGLES()) {
        EXPECT_EQ(enables.calls(), 0);
        // The request for true is not recorded on GLES: the entry stays at -1, and the capability
        // reads as disabled.
        EXPECT_EQ(ctx->stateCache()->enableState(GL_DEPTH_CLAMP).state, -1);
        EXPECT_FALSE(ctx->isCapabilityEnabled(GL_DEPTH_CLAMP));
        ctx->setClampMode(graphics::ClampMode::DEPTH_CLAMP_WITH_CLIP_PLANE);
        EXPECT_EQ(enables.calls(), 0);
    } else {
        EXPECT_EQ(enables.calls(), 1);
        ctx->setClampMode(graphics::ClampMode::DEPTH_CLAMP_WITH_CLIP_PLANE);
        // Depth clamp was on already; only the clip distance is new.
        EXPECT_EQ(enables.calls(), 2);
        EXPECT_TRUE(ctx->isCapabilityEnabled(GL_CLIP_DISTANCE0));
        // Leaving the clip plane mode must switch the clip distance off while depth clamp stays
        // on.
        ctx->setClampMode(graphics::ClampMode::DEPTH_CLAMP_ONLY);
        EXPECT_TRUE(ctx->isCapabilityEnabled(GL_DEPTH_CLAMP));
        EXPECT_FALSE(ctx->isCapabilityEnabled(GL_CLIP_DISTANCE0));
    }
    // The mode is remembered on every flavour.
    ctx->setClampMode(graphics::ClampMode::DEPTH_CLAMP_ONLY);
    // On GLES the mode before was the clip plane one, so this shows the change is stored even
    // though no capability is enabled for it.
    EXPECT_EQ(ctx->getClampMode(), graphics::ClampMode::DEPTH_CLAMP_ONLY);
}

TEST_F(StateCacheTest, ClearsCoverTheWholeBufferAndLeaveTheScissorTestOn) {
    gltest::RenderTarget target;
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId(target.name()));
    // A 4 by 4 box at the origin leaves pixel (200, 200) outside, so a clear limited by the
    // scissor would miss it.
    ctx->setScissor(0, 0, 4, 4);
    // Switched off first, so that finding it on afterwards is the clear's doing and not leftover
    // state.
    ctx->setCapabilityEnabled(GL_SCISSOR_TEST, false);
    ctx->clearColorBuffer(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(ctx->isCapabilityEnabled(GL_SCISSOR_TEST));
    GLint scissor = 0;
    // The cache and GL are checked separately, since a cache that says on while GL is off would
    // skip the next enable.
    gl.GetIntegerv(GL_SCISSOR_TEST, &scissor);
    EXPECT_EQ(scissor, 1);
    // The scissor test was off for the clear: the far corner is red too.
    EXPECT_EQ(gltest::readPixel(200, 200), 0xFF0000FFu);

    // GL's depth clear obeys the depth write mask, so with writes off the clear would change
    // nothing unless it turns them on, which the mask query below confirms.
    ctx->setDepthWriteEnabled(false);
    ctx->setCapabilityEnabled(GL_SCISSOR_TEST, false);
    ctx->clearDepthBuffer();
    EXPECT_TRUE(ctx->isCapabilityEnabled(GL_SCISSOR_TEST));
    GLint depthWrites = 0;
    gl.GetIntegerv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, 1);
    // Unbound through the context while the target still exists, so the cache does not go on
    // naming it after the scope ends.
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
}

TEST_F(StateCacheTest, ColourClearReachesTheDefaultFramebuffer) {
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
    ctx->clearColorBuffer(0.0f, 0.0f, 1.0f, 1.0f);
    // Red sits in the lowest byte and alpha in the highest, so 0xFFFF0000 is opaque blue.
    EXPECT_EQ(gltest::readPixel(100, 100), 0xFFFF0000u);
    // A second colour shows that the clear colour is updated and that the pixel is not left from
    // the first clear.
    ctx->clearColorBuffer(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(gltest::readPixel(100, 100), 0xFF00FF00u);
}

TEST_F(StateCacheTest, DeletedFramebufferNameBindsAgain) {
    const graphics::ObjectId first = ctx->createFramebuffer();
    ctx->bindFramebuffer(GL_FRAMEBUFFER, first);
    ctx->deleteFramebuffer(first);
    // GL may hand out the name just deleted. Deleting a bound framebuffer puts GL's binding back
    // to 0, so a cache still holding the old name would take the next bind for a repeat and skip
    // it.
    const graphics::ObjectId second = ctx->createFramebuffer();
    CallCounter<&GlFunctions::BindFramebuffer> binds;
    ctx->bindFramebuffer(GL_FRAMEBUFFER, second);
    EXPECT_EQ(binds.calls(), 1);
    GLint bound = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(u32(bound), second.name());
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
    ctx->deleteFramebuffer(second);
    // Deleting nothing does nothing.
    CallCounter<&GlFunctions::DeleteFramebuffers> deletes;
    // The counter was built after the second framebuffer was deleted, so only this call could
    // raise it.
    ctx->deleteFramebuffer(graphics::ObjectId::Null);
    EXPECT_EQ(deletes.calls(), 0);
}

TEST_F(StateCacheTest, TextureBindingsAreKeptPerUnit) {
    graphics::TextureBindParams first, second;
    first.handle = ctx->createTexture(GL_TEXTURE_2D);
    first.textureUnitIndex = 0;
    first.target = GL_TEXTURE_2D;
    second.handle = ctx->createTexture(GL_TEXTURE_2D);
    second.textureUnitIndex = 1;
    second.target = GL_TEXTURE_2D;
    ctx->bindTexture(first);
    ctx->bindTexture(second);
    {
        // Draws that alternate between the units rebind nothing.
        CallCounter<&GlFunctions::ActiveTexture> active;
        CallCounter<&GlFunctions::BindTexture> binds;
        // Six binds over two units; no ActiveTexture call either, so a repeated bind must be
        // recognised before its unit is selected.
        for (int i = 0; i < 3; ++i) {
            ctx->bindTexture(first);
            ctx->bindTexture(second);
        }
        EXPECT_EQ(active.calls(), 0);
        EXPECT_EQ(binds.calls(), 0);
    }
    // Unit 1 is active; a parameter of the texture on unit 0 must still reach that texture.
    for (const graphics::TextureBindParams* bound : {&first, &second}) {
        graphics::TextureSamplingParams sampling;
        sampling.handle = bound->handle;
        sampling.textureUnitIndex = bound->textureUnitIndex;
        sampling.target = GL_TEXTURE_2D;
        // The filters differ so that a misdirected write shows: if both went to unit 1, its
        // texture would end as linear and the one on unit 0 would never receive nearest.
        sampling.magFilter = bound == &first ? GL_NEAREST : GL_LINEAR;
        ctx->setTextureParameters(sampling);
    }
    for (const graphics::TextureBindParams* bound : {&first, &second}) {
        // This bypasses the cache, because GL reads parameters from the active unit. The loop ends
        // on unit 1, the unit the last setTextureParameters call addressed.
        gl.ActiveTexture(GL_TEXTURE0 + bound->textureUnitIndex);
        GLint filter = 0;
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, bound == &first ? GL_NEAREST : GL_LINEAR)
            << "unit " << bound->textureUnitIndex;
    }
    ctx->deleteTexture(first.handle);
    ctx->deleteTexture(second.handle);
}
