#pragma once
// The affine matrices of PDF graphics: the CTM, the text and line matrices,
// a form's matrix and a page's turn all map points of one space into another.

namespace brinvel {

// The affine matrix [a b c d e f] with rows (a b 0), (c d 0), (e f 1).
struct Matrix {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
};

// M x N, every product and sum computed: a point mapped by M and then by N.
inline Matrix multiply(const Matrix& m, const Matrix& n) {
    return Matrix{m.a * n.a + m.b * n.c,        m.a * n.b + m.b * n.d,        m.c * n.a + m.d * n.c,
                  m.c * n.b + m.d * n.d,        m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

}  // namespace brinvel
