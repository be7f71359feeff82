// Activation, the choice between a key's GL programs, uniform updates and the program-binary
// records of a generated combiner program.
#include "renderer/glsl/CombinerProgramImpl.h"

#include <bit>
#include <cstring>

#include "core/Log.h"
#include "renderer/glsl/CombinerProgramBuilder.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/PipelineBudget.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/GlFunctions.h"

namespace glsl {

using opengl::gl;

namespace {
// Keeps several GL programs ("forms") for one combiner key, differing in the fragment features
// they were built with, and draws with the one that suits the current state. updateUniforms drives
// it: it refreshes the state, lets selectVariant find, build or approximate a form, binds it and
// then updates its uniform groups. The bound program's name lives in a slot outside the object,
// which has to agree with GL or binds are skipped wrongly. Forms can also be taken over from
// another object of the same key and written out as binary records.
bool s_nearestReported = false;
bool s_flagsReported = false;
} // namespace

CombinerProgramImpl::CombinerProgramImpl(CombinerKey key, u32 program, u32* currentProgramSlot,
                                         u32 inputFlags, UniformGroups& groups, u32 features)
    : m_key(key), m_currentProgramSlot(currentProgramSlot), m_inputFlags(inputFlags),
      m_settingsHash(getShaderSettingsHash()) {
    auto variant = std::make_unique<Variant>();
    // Stored after the same featuresForInputs reduction that selectVariant applies to the needed
    // bits; without it the equality test there could miss a matching form.
    variant->features = featuresForInputs(features, inputFlags);
    variant->program = program;
    variant->groups = std::move(groups);
    groups.clear();
    // The raw pointer survives growth of the vector, which moves the unique_ptrs and not the
    // Variants.
    m_active = variant.get();
    m_variants.push_back(std::move(variant));
}

CombinerProgramImpl::~CombinerProgramImpl() {
    // Whatever program is bound gets unbound, even one of another object. With a stale slot,
    // activate() would skip UseProgram if GL gave the same name to a new program.
    if (m_currentProgramSlot && *m_currentProgramSlot != 0) {
        *m_currentProgramSlot = 0;
        gl.UseProgram(0);
    }
    for (const auto& variant : m_variants)
        gl.DeleteProgram(variant->program);
}

void CombinerProgramImpl::activate() {
    const u32 program = m_active->program;
    if (*m_currentProgramSlot == program)
        return;
    *m_currentProgramSlot = program;
    gl.UseProgram(program);
}

void CombinerProgramImpl::updateUniforms(bool force) {
    // The form is picked here rather than when the registry chooses the program: the draw's
    // textures are bound in between, and a frame-buffer texture asks for another form.
    refreshEmulatedState();
    selectVariant();
    Variant& v = *m_active;
    // A GL program holds its own uniform values, so the first update of a form is forced even when
    // the caller did not ask for it.
    const bool f = force || v.firstUpdate;
    v.firstUpdate = false;
    // Uniform writes go to the bound program, so binding comes before the groups.
    activate();
    for (auto& group : v.groups)
        group->update(f);
}

CombinerProgramImpl::Variant* CombinerProgramImpl::findVariant(u32 features) const {
    for (const auto& variant : m_variants)
        if (variant->features == features)
            return variant.get();
    return nullptr;
}

void CombinerProgramImpl::makeActive(Variant* variant) {
    m_active = variant;
    // Counts switches rather than draws: selectVariant returns early while the form stays the
    // same. That does not endanger the form in use, as addVariant spares the active one.
    variant->lastUse = ++m_uses;
}

void CombinerProgramImpl::deleteProgram(u32 program) {
    if (m_currentProgramSlot && *m_currentProgramSlot == program) {
        *m_currentProgramSlot = 0;
        gl.UseProgram(0);
    }
    gl.DeleteProgram(program);
}

void CombinerProgramImpl::addVariant(std::unique_ptr<Variant> variant) {
    Variant* added = variant.get();
    m_variants.push_back(std::move(variant));
    while (m_variants.size() > MAX_VARIANTS) {
        auto victim = m_variants.end();
        for (auto it = m_variants.begin(); it != m_variants.end(); ++it) {
            // Neither the new form nor the active one can be the victim, so m_active and the
            // caller's pointer stay valid.
            if (it->get() == added || it->get() == m_active)
                continue;
            if (victim == m_variants.end() || (*it)->lastUse < (*victim)->lastUse)
                victim = it;
        }
        if (victim == m_variants.end())
            break;
        deleteProgram((*victim)->program);
        m_variants.erase(victim);
    }
}

void CombinerProgramImpl::selectVariant() {
    CombinerProgramBuilder* builder = activeCombinerBuilder();
    if (builder == nullptr)
        return;
    // The caller refreshed the emulated state just before.
    const u32 needed =
        featuresForInputs(neededProgramFeatures(m_key, builder->text().config()), m_inputFlags);
    if (m_active->features == needed)
        return;
    if (Variant* exact = findVariant(needed)) {
        makeActive(exact);
        return;
    }
    // A program of another builder's settings would not match its siblings' uniforms.
    PipelineBudget& budget = PipelineBudget::instance();
    if (builder->settingsHash() == m_settingsHash && budget.compileAllowed()) {
        auto variant = std::make_unique<Variant>();
        variant->features = needed;
        u32 flags = 0;
        ++budget.compiles;
        budget.charge([&] {
            variant->program = builder->buildVariant(m_key, needed, flags, variant->groups);
        });
        // m_inputFlags is one value shared by the forms, and usesTexture() and its like answer
        // from it, so a form reading other inputs is refused.
        if (flags == m_inputFlags) {
            Variant* added = variant.get();
            // The old form is still active here, so eviction spares both it and the new one.
            // enforceLimits then receives this object as the one to keep, since it deletes whole
            // programs.
            addVariant(std::move(variant));
            makeActive(added);
            CombinerProgramRegistry::instance().enforceLimits(this);
            return;
        }
        deleteProgram(variant->program);
        PipelineBudget::reportOnce(s_flagsReported,
                                   "A combiner program built again reads other inputs than its "
                                   "first build: it keeps drawing with the forms it has");
    }
    // The form with every needed piece and the fewest others; failing that, the one missing the
    // fewest pieces, until a later list has time to build the right one.
    Variant* best = nullptr;
    int bestCost = 0;
    for (const auto& variant : m_variants) {
        const int missing = std::popcount(needed & ~variant->features);
        const int extra = std::popcount(variant->features & ~needed);
        // One missing piece costs 64, more than the 32 extra bits a u32 can hold. Needed 0110
        // against a form with 0011 lacks one bit and has one too many: 64 + 1 = 65.
        const int cost = missing * 64 + extra;
        if (best == nullptr || cost < bestCost) {
            best = variant.get();
            bestCost = cost;
        }
    }
    if (bestCost >= 64)
        PipelineBudget::reportOnce(s_nearestReported,
                                   "Display list spent its time for new pipelines: a draw whose "
                                   "fragment features have no compiled program draws with the "
                                   "nearest one until a later list");
    makeActive(best);
}

// Both objects must have the same key. The other one may end up with no forms and a null m_active;
// it is then fit only for destruction.
void CombinerProgramImpl::adoptVariants(CombinerProgramImpl& other) {
    for (auto& variant : other.m_variants) {
        if (findVariant(variant->features) != nullptr)
            continue;
        if (other.m_active == variant.get())
            other.m_active = nullptr;
        addVariant(std::move(variant));
    }
    // What is left in the other object (forms this one has) is deleted with it.
    std::erase(other.m_variants, nullptr);
    if (other.m_active == nullptr && !other.m_variants.empty())
        other.m_active = other.m_variants.front().get();
}

bool CombinerProgramImpl::getProgramBinary(std::vector<u8>& output) const {
    // Without program binaries the length query itself is an error.
    if (!graphicsFeatures.programBinaries)
        return false;
    std::vector<u8> records;
    for (const auto& variant : m_variants) {
        GLint length = 0;
        gl.GetProgramiv(variant->program, GL_PROGRAM_BINARY_LENGTH, &length);
        if (length < 1)
            continue;
        std::vector<u8> binary(static_cast<size_t>(length));
        GLsizei written = 0;
        GLenum format = 0;
        gl.GetProgramBinary(variant->program, length, &written, &format, binary.data());
        // An implausible length counts as 0, which keeps the memcpy inside the buffer; the record
        // then consists of its header alone.
        if (written < 0 || written > length)
            written = 0;
        const size_t at = records.size();
        records.resize(at + PROGRAM_RECORD_HEADER_BYTES + size_t(written));
        const u32 header[6] = {u32(m_key),        u32(m_key >> 32), m_inputFlags,
                               variant->features, u32(format),      u32(written)};
        // Writes the low byte first whatever the host's byte order: features is word 3, so its
        // second byte lands at 3 * 4 + 1 = 13.
        for (int i = 0; i < 6; ++i)
            for (int b = 0; b < 4; ++b)
                records[at + size_t(i * 4 + b)] = u8(header[i] >> (8 * b));
        std::memcpy(records.data() + at + PROGRAM_RECORD_HEADER_BYTES, binary.data(),
                    size_t(written));
    }
    // On a false return the caller's vector is untouched.
    if (records.empty())
        return false;
    output = std::move(records);
    return true;
}

} // namespace glsl
