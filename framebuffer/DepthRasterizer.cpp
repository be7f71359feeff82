// The software depth renderer: near clip, projection and culling, viewport clip and the span
// rasteriser over the RDRAM depth image.
#include "framebuffer/DepthRasterizer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/YieldingWait.h"
#include "framebuffer/DepthBufferRegistry.h"

namespace depthraster {

namespace {

struct NearVertex {
    f32 x, y, z, w;
    u32 modify;
};

constexpr f32 NEAR_W = 0.01f;
constexpr u32 DEPTH_UPDATE = 0x20;

u32 clipNear(const TransformedVertex* const (&t)[3], NearVertex* out) {
    u32 n = 0;
    for (u32 i = 0; i < 3; ++i) {
        const TransformedVertex& a = *t[i];
        const TransformedVertex& b = *t[(i + 1) % 3];
        const bool aInside = a.w >= NEAR_W;
        const bool bInside = b.w >= NEAR_W;
        if (aInside)
            out[n++] = {a.x, a.y, a.z, a.w, a.modify};
        if (aInside != bInside) {
            const f32 s = -a.w / (b.w - a.w);
            out[n++] = {s * b.x + (1 - s) * a.x, s * b.y + (1 - s) * a.y, s * b.z + (1 - s) * a.z,
                        NEAR_W, 0};
        }
    }
    return n;
}

ScreenVertex project(f32 x, f32 y, f32 z, f32 w, u32 modify) {
    const ViewportState& vp = geometryState.viewport;
    ScreenVertex v{};
    if ((modify & VERTEX_MODIFY_XY) != 0) {
        v.sx = x;
        v.sy = y;
    } else {
        v.sx = x / w * vp.vscale[0] + vp.vtrans[0];
        v.sy = vp.vtrans[1] - y / w * vp.vscale[1];
    }
    if ((modify & VERTEX_MODIFY_Z) != 0)
        v.sz = z * 32767.0f;
    else
        v.sz = (z / w * vp.vscale[2] + vp.vtrans[2]) * 32767.0f;
    v.outcode = (v.sx < 0 ? OUT_LEFT : 0) | (v.sx > vp.width ? OUT_RIGHT : 0) |
                (v.sy > vp.height ? OUT_BOTTOM : 0) | (v.sy < 0 ? OUT_TOP : 0);
    return v;
}

// False when the triangle is culled.
bool projectAll(const NearVertex* in, u32 count, ScreenVertex* out, bool& winding) {
    for (u32 i = 0; i < count; ++i)
        out[i] = project(in[i].x, in[i].y, in[i].z, in[i].w, in[i].modify);
    winding = true;
    if (count > 3)
        return true;
    const f32 area = (out[2].sy - out[1].sy) * (out[0].sx - out[1].sx) -
                     (out[2].sx - out[1].sx) * (out[0].sy - out[1].sy);
    winding = area >= 0;
    const MicrocodeConstants& k = microcodeConstants;
    const u32 mode = geometryState.geometryMode & static_cast<u32>(k.cullBothBits);
    if (mode == static_cast<u32>(k.cullFrontBit))
        return !(area >= 0);
    if (mode == static_cast<u32>(k.cullBackBit))
        return area >= 0;
    return true;
}

// A 16.16 value rounded up to whole rows or columns.
s64 ceilFixed(s64 v) {
    return (v + 0xFFFF) >> 16;
}

s32 trunc32(f32 v) {
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<s32>(v);
}

struct Edge {
    u32 vertex = 0;
    s64 rows = 0;
    s64 x = 0, dx = 0;
    s64 z = 0, dz = 0;
};

struct Walker {
    const FixedVertex* v = nullptr;
    u32 count = 0;
    u32 bottom = 0;
    Edge forward, backward;
};

s64 stepOf(s64 delta, s64 dy, s64 rows) {
    if (rows > 1)
        return (delta * 65536) / dy;
    const s64 r = static_cast<s32>(0x40000000 / dy);
    return static_cast<s32>((delta * r) >> 14);
}

// Sets up the next edge of one walk from its current vertex; false when the walk reached bottom.
bool stepEdge(const Walker& walker, Edge& edge, bool forward) {
    for (u32 guard = 0; guard <= walker.count; ++guard) {
        const u32 a = edge.vertex;
        if (a == walker.bottom)
            return false;
        const u32 b = forward ? (a + 1) % walker.count : (a + walker.count - 1) % walker.count;
        const FixedVertex& va = walker.v[a];
        const FixedVertex& vb = walker.v[b];
        edge.vertex = b;
        edge.rows = ceilFixed(vb.y) - ceilFixed(va.y);
        if (edge.rows <= 0)
            continue;
        const s64 dy = static_cast<s64>(vb.y) - va.y;
        const s64 prestep = ((static_cast<s64>(va.y) + 0xFFFF) & ~static_cast<s64>(0xFFFF)) - va.y;
        edge.dx = stepOf(static_cast<s64>(vb.x) - va.x, dy, edge.rows);
        edge.x = va.x + ((edge.dx * prestep) >> 16);
        if (forward) {
            edge.dz = stepOf(static_cast<s64>(vb.z) - va.z, dy, edge.rows);
            edge.z = va.z + ((edge.dz * prestep) >> 16);
        }
        return true;
    }
    return false;
}

} // namespace

s32 toFixed(f64 value) {
    const f64 scaled = value * 65536.0;
    if (!(scaled > -2147483648.0))
        return scaled != scaled ? 0 : INT32_MIN;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    return static_cast<s32>(scaled);
}

u32 clipDepthPolygon(const ScreenVertex* in, u32 count, ScreenVertex* out) {
    const ViewportState& vp = geometryState.viewport;
    const f32 left = vp.x, right = vp.x + vp.width, top = vp.y, bottom = vp.y + vp.height;
    struct Stage {
        u32 bit;
        bool vertical; // clips x
        f32 plane;
    };
    const Stage stages[4] = {{OUT_RIGHT, true, right},
                             {OUT_LEFT, true, left},
                             {OUT_BOTTOM, false, bottom},
                             {OUT_TOP, false, top}};
    ScreenVertex lists[2][MAX_CLIPPED];
    count = std::min(count, MAX_CLIPPED);
    std::copy(in, in + count, lists[0]);
    u32 from = 0;
    for (const Stage& stage : stages) {
        const ScreenVertex* src = lists[from];
        ScreenVertex* dst = lists[from ^ 1];
        u32 n = 0;
        for (u32 i = 0; i < count; ++i) {
            const ScreenVertex& p = src[i];
            const ScreenVertex& q = src[(i + 1) % count];
            const bool pOut = (p.outcode & stage.bit) != 0;
            const bool qOut = (q.outcode & stage.bit) != 0;
            if (!pOut && n < MAX_CLIPPED)
                dst[n++] = p;
            if (pOut == qOut || n >= MAX_CLIPPED)
                continue;
            const f32 pc = stage.vertical ? p.sx : p.sy;
            const f32 qc = stage.vertical ? q.sx : q.sy;
            const f32 t = qc != pc ? (stage.plane - pc) / (qc - pc) : 0.0f;
            ScreenVertex v{};
            v.sz = (1 - t) * p.sz + t * q.sz;
            if (stage.vertical) {
                v.sx = stage.plane;
                v.sy = (1 - t) * p.sy + t * q.sy;
                v.outcode = (v.sy < top ? OUT_TOP : 0) | (v.sy > bottom ? OUT_BOTTOM : 0);
            } else {
                v.sy = stage.plane;
                v.sx = (1 - t) * p.sx + t * q.sx;
                v.outcode = 0;
            }
            dst[n++] = v;
        }
        count = n;
        from ^= 1;
        if (count == 0)
            break;
    }
    std::copy(lists[from], lists[from] + count, out);
    return count;
}

namespace {

// What a polygon is drawn into, as it was when the polygon was made: the RDRAM depth image and
// the scissor.
struct SpanTarget {
    EmulatedMemory memory{nullptr, 0, "RDRAM"};
    const u16* table = nullptr;
    u64 image = 0, stride = 0;
    s64 ulx = 0, uly = 0, lrx = 0, lry = 0;
    f32 scissorLrx = 0.0f;
};

// The target of a polygon drawn now; false without a depth image or RDRAM.
bool currentTarget(SpanTarget& target) {
    const DepthBufferRegistry& registry = DepthBufferRegistry::instance();
    const EmulatedDepthBuffer* depth = registry.current;
    // The drawing of held polygons uses it, on the depth thread while the worker goes on; the
    // worker has made them before it draws now.
    target.memory = unorderedRdram();
    target.table = registry.depthConversionTable.get();
    if (depth == nullptr || !target.memory.valid() || target.table == nullptr)
        return false;
    const RdpScissor& scissor = rdpState.scissor;
    target.lry = trunc32(scissor.lry);
    target.uly = trunc32(scissor.uly);
    target.ulx = trunc32(scissor.ulx);
    target.lrx = trunc32(scissor.lrx);
    target.scissorLrx = scissor.lrx;
    target.image = rdpState.depthImageAddress;
    target.stride = depth->width;
    return true;
}

// Draws the polygon into its target.
void drawPolygon(const FixedVertex* v, u32 count, s32 dzdx, const SpanTarget& t) {
    if (count < 3)
        return;
    u32 top = 0;
    for (u32 i = 1; i < count; ++i)
        if (v[i].y < v[top].y)
            top = i;
    u32 bottom = top == 0 ? 1 : 0;
    for (u32 i = 0; i < count; ++i)
        if (i != top && v[i].y > v[bottom].y)
            bottom = i;
    Walker walker;
    walker.v = v;
    walker.count = count;
    walker.bottom = bottom;
    walker.backward.vertex = walker.forward.vertex = top;
    if (!stepEdge(walker, walker.backward, false) || !stepEdge(walker, walker.forward, true))
        return;

    const EmulatedMemory& memory = t.memory;
    const u16* table = t.table;
    const s64 lry = t.lry;
    Edge& fwd = walker.forward;
    Edge& bwd = walker.backward;
    for (s64 y = ceilFixed(v[top].y); y < lry; ++y) {
        const s64 start = std::max(ceilFixed(fwd.x), t.ulx);
        const s64 end = ceilFixed(bwd.x);
        s64 spanCount = end - start;
        if (end >= t.lrx)
            spanCount = trunc32(static_cast<f32>(t.scissorLrx - static_cast<f32>(start) - 1.0f));
        if (spanCount > 0 && y >= t.uly && y >= 0) {
            s64 z = fwd.z + ((((start << 16) - fwd.x) * dzdx) >> 16);
            const u64 rowStart = t.image + (static_cast<u64>(y) * t.stride) * 2;
            s64 x = start;
            if (x < 0) {
                z += -x * dzdx;
                x = 0;
            }
            // The span ends at the last whole depth word inside RDRAM.
            const u64 size = memory.size();
            const s64 inBlock =
                rowStart < size ? static_cast<s64>((size - rowStart) / 2) : static_cast<s64>(0);
            const s64 last = std::min(start + spanCount, inBlock);
            for (; x < last; ++x, z += dzdx) {
                const s64 i = std::clamp<s64>(z / 8192, 0, 0x3FFFF);
                const u16 d = table[i];
                const u32 at = static_cast<u32>(rowStart + static_cast<u64>(x) * 2);
                if (u8* word = memory.halfWordBytes(at)) {
                    u16 old;
                    std::memcpy(&old, word, 2);
                    if (d < old)
                        std::memcpy(word, &d, 2);
                } else if (d < memory.read16(at)) {
                    memory.write16(at, d);
                }
            }
        }
        if (--bwd.rows == 0) {
            if (!stepEdge(walker, bwd, false))
                break;
        } else {
            bwd.x += bwd.dx;
        }
        if (--fwd.rows == 0) {
            if (!stepEdge(walker, fwd, true))
                break;
        } else {
            fwd.x += fwd.dx;
            fwd.z += fwd.dz;
        }
    }
}

} // namespace

void rasterizeDepthPolygon(const FixedVertex* v, u32 count, s32 dzdx) {
    makeHeldRdramWrites(); // drawn after those held
    SpanTarget target;
    if (count >= 3 && currentTarget(target))
        drawPolygon(v, count, dzdx, target);
}

} // namespace depthraster

using namespace depthraster;

namespace {

// Polygons held for a later drawing, each with its target.
struct HeldPolygon {
    u32 firstVertex, count;
    s32 dzdx;
    u32 target;
};
struct HeldBatch {
    std::vector<SpanTarget> targets;
    std::vector<HeldPolygon> polygons;
    std::vector<FixedVertex> vertices;
    void clear() {
        targets.clear();
        polygons.clear();
        vertices.clear();
    }
};

// The batch being filled on the worker.
HeldBatch& fillingBatch() {
    static HeldBatch batch;
    return batch;
}

void drawBatch(const HeldBatch& batch) {
    for (const HeldPolygon& p : batch.polygons)
        drawPolygon(&batch.vertices[p.firstVertex], p.count, p.dzdx, batch.targets[p.target]);
}

// How long the depth thread, out of work, and the worker, waiting for it, first yield their
// processor before they sleep.
constexpr std::chrono::microseconds DEPTH_YIELDING_WAIT{500};

// The thread that draws held batches, in the order handed over, while the worker goes on.  It
// writes only the depth images' rows, which the worker leaves alone until it has waited.
class DepthThread {
  public:
    ~DepthThread() { stop(); }
    // Hands the batch over (leaving it empty); false when no thread runs or could be started, and
    // the batch is left as it was.
    bool handOver(HeldBatch& batch) {
        if (!m_thread.joinable() && !start())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            HeldBatch& queued = m_queue.emplace_back();
            if (!m_spare.empty()) {
                queued = std::move(m_spare.back());
                m_spare.pop_back();
            }
            std::swap(queued, batch);
            ++m_handed;
        }
        m_work.notify_one();
        return true;
    }
    // Returns once every batch handed over is drawn.
    void wait() {
        const u64 target = m_handed.load();
        yieldUntil([&] { return m_drawn.load() >= target; }, DEPTH_YIELDING_WAIT);
        std::unique_lock<std::mutex> lock(m_lock);
        m_idle.wait(lock, [&] { return m_drawn.load() >= target; });
    }
    // Draws what was handed over, then ends the thread (started again when next needed).
    void stop() {
        if (!m_thread.joinable())
            return;
        wait();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
        }
        m_work.notify_one();
        m_thread.join();
        m_stopping = false;
    }

  private:
    bool start() {
        try {
            m_thread = std::thread([this] { threadMain(); });
        } catch (const std::system_error& error) {
            logMessage(LOG_LEVEL_NOTICE,
                       "Software depth: no thread of its own (%s); drawn on the worker\n",
                       error.what());
            return false;
        }
        return true;
    }
    void threadMain() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (m_queue.empty() && !m_stopping) {
                lock.unlock();
                yieldUntil([&] { return m_handed.load() != m_drawn.load(); }, DEPTH_YIELDING_WAIT);
                lock.lock();
            }
            m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, with nothing left
            HeldBatch batch = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            drawBatch(batch);
            batch.clear();
            lock.lock();
            m_spare.push_back(std::move(batch));
            ++m_drawn;
            m_idle.notify_all();
        }
    }

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_work, m_idle;
    std::deque<HeldBatch> m_queue;
    std::vector<HeldBatch> m_spare;
    std::atomic<u64> m_handed{0}, m_drawn{0}; // batches handed over, and drawn
    bool m_stopping = false;
};

DepthThread& depthThread() {
    static DepthThread thread;
    return thread;
}

// Batches of this many polygons go to the depth thread as they fill.
constexpr size_t HANDED_POLYGONS = 256;

void handOverFilling() {
    HeldBatch& batch = fillingBatch();
    if (batch.polygons.empty())
        return;
    if (!depthThread().handOver(batch)) {
        drawBatch(batch);
        batch.clear();
    }
}

void makeHeldDepth() {
    handOverFilling();
    depthThread().wait();
}

// The triangles' polygons drawn now (hold false) or held until RDRAM is next touched where they
// write; the largest screen y of the triangles that survived.
f32 depthTriangles(const TransformedVertex* vertices, const u16* elements, u32 count,
                   u32 vertexCount, bool hold) {
    if (vertices == nullptr)
        return 0.0f;
    // Polygons drawn now go after those held.
    if (!hold)
        makeHeldRdramWrites();
    SpanTarget target;
    const bool draw = currentSettings.frameBufferEmulation.copyDepthToRDRAM == 2 &&
                      (rdpState.otherModeL & DEPTH_UPDATE) != 0 && currentTarget(target);
    HeldBatch& held = fillingBatch();
    const size_t heldBefore = held.polygons.size();
    f32 lowest = 0.0f;
    for (u32 k = 0; k + 3 <= count; k += 3) {
        const TransformedVertex* t[3];
        bool inRange = true;
        for (u32 i = 0; i < 3; ++i) {
            const u32 index = elements != nullptr ? elements[k + i] : k + i;
            inRange = inRange && index < vertexCount;
            t[i] = inRange ? &vertices[index] : nullptr;
        }
        if (!inRange)
            continue;
        const u32 clip = t[0]->clip | t[1]->clip | t[2]->clip;
        NearVertex near[4];
        const u32 nearCount = clipNear(t, near);
        if (nearCount < 3)
            continue;
        ScreenVertex screen[4];
        bool winding = true;
        if (!projectAll(near, nearCount, screen, winding))
            continue;

        ScreenVertex p[3];
        const bool firstChoice = (clip & CLIP_W) == 0;
        for (u32 i = 0; i < 3; ++i)
            p[i] =
                firstChoice ? screen[i] : project(t[i]->x, t[i]->y, t[i]->z, t[i]->w, t[i]->modify);
        const f64 x0 = p[0].sx, x1 = p[1].sx, x2 = p[2].sx;
        const f64 y0 = p[0].sy, y1 = p[1].sy, y2 = p[2].sy;
        const f64 dz0 =
            firstChoice ? static_cast<f64>(p[0].sz - p[2].sz) : static_cast<f64>(p[0].sz) - p[2].sz;
        const f64 dz1 =
            firstChoice ? static_cast<f64>(p[1].sz - p[2].sz) : static_cast<f64>(p[1].sz) - p[2].sz;
        const f64 det = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
        s32 dzdx = 0;
        if (det * det > 0)
            dzdx = toFixed((dz0 * (y1 - y2) - dz1 * (y0 - y2)) / det);

        FixedVertex fixed[MAX_CLIPPED];
        u32 fixedCount = 0;
        const auto addFixed = [&](const ScreenVertex& s) {
            fixed[fixedCount++] = {toFixed(s.sx), toFixed(s.sy), toFixed(s.sz)};
            lowest = std::max(lowest, s.sy);
        };
        if (clip == 0) {
            for (u32 i = 0; i < 3; ++i)
                addFixed(screen[winding ? i : 2 - i]);
        } else {
            ScreenVertex clipped[MAX_CLIPPED];
            const u32 n = clipDepthPolygon(screen, nearCount, clipped);
            if (n < 3)
                continue;
            for (u32 i = 0; i < n; ++i)
                addFixed(clipped[winding ? i : n - 1 - i]);
        }
        if (!draw)
            continue;
        if (!hold) {
            drawPolygon(fixed, fixedCount, dzdx, target);
            continue;
        }
        held.polygons.push_back({static_cast<u32>(held.vertices.size()), fixedCount, dzdx,
                                 static_cast<u32>(held.targets.size())});
        held.vertices.insert(held.vertices.end(), fixed, fixed + fixedCount);
    }
    if (held.polygons.size() > heldBefore) {
        held.targets.push_back(target);
        // What a polygon of this target can write: rows above the scissor's lower edge, a span
        // of the last one reaching as far right as the scissor.
        const u32 end = static_cast<u32>(std::min<u64>(
            target.image + (static_cast<u64>(std::max<s64>(target.lry, 0)) * target.stride +
                            static_cast<u64>(std::max<s64>(target.lrx, 0))) *
                               2,
            target.memory.size()));
        const u32 first = static_cast<u32>(std::min<u64>(target.image, end));
        HeldRdramWrites& record = heldRdramWrites;
        record.first = record.held ? std::min(record.first, first) : first;
        record.end = record.held ? std::max(record.end, end) : end;
        record.held = true;
        record.make = makeHeldDepth;
        if (held.polygons.size() >= HANDED_POLYGONS)
            handOverFilling();
    }
    return lowest;
}

} // namespace

f32 rasterizeDepthTriangles(const TransformedVertex* vertices, const u16* elements, u32 count,
                            u32 vertexCount) {
    return depthTriangles(vertices, elements, count, vertexCount, false);
}

f32 holdDepthTriangles(const TransformedVertex* vertices, const u16* elements, u32 count,
                       u32 vertexCount) {
    return depthTriangles(vertices, elements, count, vertexCount, true);
}

void discardHeldDepthTriangles() {
    // What the depth thread has is drawn already or being drawn: only the filling batch goes.
    depthThread().wait();
    fillingBatch().clear();
    if (heldRdramWrites.make == makeHeldDepth)
        heldRdramWrites = HeldRdramWrites{};
}

void stopDepthThread() {
    depthThread().stop();
}
