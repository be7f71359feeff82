// Matrix products and normal transforms of the geometry code.
#include "core/MatrixMath.h"

#include <cmath>
#include <cstring>

// Multiplies row-major 4 x 4 matrices and turns direction vectors to unit length. Both products
// are built in a local array and copied out at the end, so the output may be one of the inputs.
// The vector transform reads only the upper 3 x 3, so a translation has no effect on directions.
void multiplyMatrices(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    Matrix4 result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result[i][j] =
                b[i][0] * a[0][j] + b[i][1] * a[1][j] + b[i][2] * a[2][j] + b[i][3] * a[3][j];
    std::memcpy(out, result, sizeof result);
}

void multiplyMatrixInPlace(Matrix4& m, const Matrix4& a) {
    Matrix4 result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result[i][j] =
                a[i][0] * m[0][j] + a[i][1] * m[1][j] + a[i][2] * m[2][j] + a[i][3] * m[3][j];
    std::memcpy(m, result, sizeof result);
}

// Takes the rows of m where v x M would take its columns, so for a pure rotation it undoes that
// rotation.
void transformNormalize3(const f32 (*source)[3], f32 (*destination)[3], const Matrix4& m,
                         u32 count) {
    for (u32 n = 0; n < count; ++n) {
        const f32 x = source[n][0], y = source[n][1], z = source[n][2];
        f32 d[3] = {m[0][0] * x + m[0][1] * y + m[0][2] * z,
                    m[1][0] * x + m[1][1] * y + m[1][2] * z,
                    m[2][0] * x + m[2][1] * y + m[2][2] * z};
        const f64 lengthSquared = static_cast<f64>(d[0]) * d[0] + static_cast<f64>(d[1]) * d[1] +
                                  static_cast<f64>(d[2]) * d[2];
        // A zero vector is stored unchanged, since dividing by its length would give NaN; (3, 0,
        // 4) has length 5 and becomes (0.6, 0, 0.8).
        if (lengthSquared != 0.0) {
            const f64 length = std::sqrt(lengthSquared);
            for (f32& c : d)
                c = static_cast<f32>(c / length);
        }
        std::memcpy(destination[n], d, sizeof d);
    }
}
