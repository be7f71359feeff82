// Builds the 256-pattern tables of HQ2X, LQ2X and HQ4X from one rule per corner.
//
// Every output pixel belongs to one corner of its source pixel. The rule of a corner sees only
// the centre (C), its two edge neighbours (U, the one above or below, and L, the one beside it),
// the diagonal neighbour between them (D), which of those and of the two edge neighbours across
// from U and L differ from the centre, and whether U and L differ from each other. Each corner is
// the same rule seen through a rotation or mirror, and the rules treat U and L alike, so the tables
// give mirrored or rotated images mirrored or rotated results.
#include "textures/filters/HqRules.h"

namespace hqx {
namespace {

enum Role : u8 { C, U, L, D };

struct RoleOp {
    Blend blend;
    Role a = C, b = C, c = C;
};

struct CornerView {
    bool dU, dL, dD;
    bool acrossU, acrossL; // the edge neighbours opposite U and L differ
    bool edgesDiffer;

    // U and L, alike each other, meet at the corner while the diagonal and the far side are
    // like the centre: a thin line of U's colour passes the corner (in a checkerboard the far
    // side differs too).
    bool lineAcrossCorner() const {
        return dU && dL && !dD && !edgesDiffer && !acrossU && !acrossL;
    }
};

// HQ2X: one output per corner.
RoleOp hq2xCorner(const CornerView& v) {
    if (!v.dU && !v.dL)
        return {Blend::B2_1_1, C, U, L};
    if (v.dU != v.dL) {
        // A straight edge runs past the corner: stay with the centre's side, and take a little
        // of the other side only where the edge turns away (the diagonal is alike).
        const Role same = v.dU ? L : U;
        return v.dD ? RoleOp{Blend::B3_1, C, same} : RoleOp{Blend::B6_1_1, C, U, L};
    }
    if (!v.edgesDiffer) // an edge crosses the corner diagonally
        return v.dD || v.lineAcrossCorner() ? RoleOp{Blend::B2_1_1, C, U, L}
                                            : RoleOp{Blend::B14_1_1, C, U, L};
    return v.dD ? RoleOp{Blend::B6_1_1, C, U, L} : RoleOp{Blend::B14_1_1, C, U, L};
}

// LQ2X: blends only across a diagonal edge, and keeps the centre everywhere else (pixels alike
// by its test are equal, so the all-alike blend leaves them as they are).
RoleOp lq2xCorner(const CornerView& v) {
    if (!v.dU && !v.dL)
        return {Blend::B2_1_1, C, U, L};
    if ((v.dU && v.dL && v.dD && !v.edgesDiffer) || v.lineAcrossCorner())
        return {Blend::B2_1_1, C, U, L};
    return {Blend::Copy};
}

// HQ4X: the corner's 2x2 quarter of the block: the corner pixel, the one along U's side, the
// one along L's side and the inner one.
struct Quarter {
    RoleOp corner, alongU, alongL, inner;
};

Quarter hq4xCorner(const CornerView& v) {
    if (!v.dU && !v.dL)
        return {{Blend::B2_1_1, C, U, L},
                {Blend::B5_2_1, C, U, L},
                {Blend::B5_2_1, C, L, U},
                {Blend::B6_1_1, C, L, U}};
    if (v.dU != v.dL) {
        // A straight edge along U's (or L's) side: a faint line of the other colour on it.
        const Role other = v.dU ? U : L;
        const RoleOp faint{Blend::B7_1, C, other};
        return v.dU ? Quarter{faint, faint, {Blend::Copy}, {Blend::Copy}}
                    : Quarter{faint, {Blend::Copy}, faint, {Blend::Copy}};
    }
    if (!v.edgesDiffer && v.dD) // the other side fills the corner along a diagonal edge
        return {{Blend::B1_1, U, L}, {Blend::B1_1, C, U}, {Blend::B1_1, C, L}, {Blend::Copy}};
    if (!v.edgesDiffer && !v.lineAcrossCorner()) // a checkerboard, or a line through the centre
        return {{Blend::B6_1_1, C, U, L}, {Blend::Copy}, {Blend::Copy}, {Blend::Copy}};
    return {v.edgesDiffer ? RoleOp{Blend::B6_1_1, C, U, L} : RoleOp{Blend::B2_1_1, C, U, L},
            {Blend::B7_1, C, U},
            {Blend::B7_1, C, L},
            {Blend::Copy}};
}

// Neighbourhood positions of the roles for each corner: top-left, top-right, bottom-left,
// bottom-right.
struct CornerPositions {
    u8 u, l, d, acrossU, acrossL;
};
constexpr CornerPositions kCorners[4] = {
    {1, 3, 0, 7, 5}, {1, 5, 2, 7, 3}, {7, 3, 6, 1, 5}, {7, 5, 8, 1, 3}};

u8 position(Role role, const CornerPositions& corner) {
    switch (role) {
    case U:
        return corner.u;
    case L:
        return corner.l;
    case D:
        return corner.d;
    default:
        return 4;
    }
}

Op toOp(const RoleOp& op, const CornerPositions& corner) {
    return {op.blend, position(op.a, corner), position(op.b, corner), position(op.c, corner)};
}

bool differs(u32 pattern, u8 position) {
    return (pattern >> patternBit(position)) & 1;
}

// Both choices of a corner's outputs, folded into one rule when the edge test changes nothing.
template <typename CornerRule, typename Pick>
Rule makeRule(u32 pattern, const CornerPositions& corner, CornerRule cornerRule, Pick pick) {
    CornerView view{differs(pattern, corner.u),       differs(pattern, corner.l),
                    differs(pattern, corner.d),       differs(pattern, corner.acrossU),
                    differs(pattern, corner.acrossL), false};
    Rule rule;
    rule.alike = toOp(pick(cornerRule(view)), corner);
    view.edgesDiffer = true;
    rule.differ = toOp(pick(cornerRule(view)), corner);
    rule.needsEdgeTest = !(rule.alike == rule.differ);
    rule.edgeA = corner.u;
    rule.edgeB = corner.l;
    return rule;
}

template <typename CornerRule> Table2x build2x(CornerRule cornerRule) {
    Table2x table{};
    for (u32 pattern = 0; pattern < 256; ++pattern)
        for (u32 k = 0; k < 4; ++k)
            table[pattern][k] =
                makeRule(pattern, kCorners[k], cornerRule, [](const RoleOp& op) { return op; });
    return table;
}

Table4x build4x() {
    Table4x table{};
    for (u32 pattern = 0; pattern < 256; ++pattern) {
        for (u32 k = 0; k < 4; ++k) {
            const u32 row = k < 2 ? 0 : 3, column = (k & 1) == 0 ? 0 : 3;
            const u32 innerRow = row == 0 ? 1 : 2, innerColumn = column == 0 ? 1 : 2;
            auto place = [&](u32 r, u32 c, RoleOp Quarter::*member) {
                table[pattern][r * 4 + c] = makeRule(pattern, kCorners[k], hq4xCorner,
                                                     [&](const Quarter& q) { return q.*member; });
            };
            place(row, column, &Quarter::corner);
            place(row, innerColumn, &Quarter::alongU);
            place(innerRow, column, &Quarter::alongL);
            place(innerRow, innerColumn, &Quarter::inner);
        }
    }
    return table;
}

} // namespace

const Table2x& hq2xTable() {
    static const Table2x table = build2x(hq2xCorner);
    return table;
}

const Table2x& lq2xTable() {
    static const Table2x table = build2x(lq2xCorner);
    return table;
}

const Table4x& hq4xTable() {
    static const Table4x table = build4x();
    return table;
}

} // namespace hqx
