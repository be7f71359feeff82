// The 4 x 4 matrix and 3-vector operations of the geometry code (row-major f32).
#pragma once
#include "core/Types.h"

using Matrix4 = f32[4][4];

// out = b x a, that is out[i][j] = sum over k of b[i][k] * a[k][j].
void multiplyMatrices(const Matrix4& a, const Matrix4& b, Matrix4& out);
// m = a x m.
void multiplyMatrixInPlace(Matrix4& m, const Matrix4& a);
// Transforms count 3-vectors by the upper 3 x 3 of m and normalises each non-zero result.
void transformNormalize3(const f32 (*source)[3], f32 (*destination)[3], const Matrix4& m,
                         u32 count);
