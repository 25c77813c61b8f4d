// GL's transforms in double precision, by rows, for tests that check the
// driver's single-precision matrices against them: the products, the
// rotation about a normalised axis, scale, translation, frustum and ortho
// as GL defines them.
#pragma once

#include <cmath>

namespace qa::test::matrix_model {

constexpr double kPi = 3.14159265358979323846;

/// A 4x4 matrix by rows, in double precision.
struct Model {
  double a[4][4];
  static Model identity() {
    Model m{};
    for (int i = 0; i < 4; ++i)
      m.a[i][i] = 1.0;
    return m;
  }
  /// From a GL array (column-major).
  static Model fromGl(const float* m) {
    Model out{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        out.a[r][c] = m[4 * c + r];
    return out;
  }
  Model operator*(const Model& b) const {
    Model out{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
          out.a[r][c] += a[r][k] * b.a[k][c];
    return out;
  }
};

/// GL's rotation about the normalised axis (x, y, z) by degrees.
inline Model rotation(double degrees, double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  x /= length, y /= length, z /= length;
  const double c = std::cos(degrees * kPi / 180.0), s = std::sin(degrees * kPi / 180.0), t = 1.0 - c;
  Model m = Model::identity();
  m.a[0][0] = x * x * t + c, m.a[0][1] = x * y * t - z * s, m.a[0][2] = x * z * t + y * s;
  m.a[1][0] = y * x * t + z * s, m.a[1][1] = y * y * t + c, m.a[1][2] = y * z * t - x * s;
  m.a[2][0] = x * z * t - y * s, m.a[2][1] = y * z * t + x * s, m.a[2][2] = z * z * t + c;
  return m;
}

inline Model scaling(double x, double y, double z) {
  Model m = Model::identity();
  m.a[0][0] = x, m.a[1][1] = y, m.a[2][2] = z;
  return m;
}

inline Model translation(double x, double y, double z) {
  Model m = Model::identity();
  m.a[0][3] = x, m.a[1][3] = y, m.a[2][3] = z;
  return m;
}

inline Model frustum(double l, double r, double b, double t, double n, double f) {
  Model m{};
  m.a[0][0] = 2 * n / (r - l), m.a[0][2] = (r + l) / (r - l);
  m.a[1][1] = 2 * n / (t - b), m.a[1][2] = (t + b) / (t - b);
  m.a[2][2] = -(f + n) / (f - n), m.a[2][3] = -2 * f * n / (f - n);
  m.a[3][2] = -1;
  return m;
}

inline Model ortho(double l, double r, double b, double t, double n, double f) {
  Model m = Model::identity();
  m.a[0][0] = 2 / (r - l), m.a[0][3] = -(r + l) / (r - l);
  m.a[1][1] = 2 / (t - b), m.a[1][3] = -(t + b) / (t - b);
  m.a[2][2] = -2 / (f - n), m.a[2][3] = -(f + n) / (f - n);
  return m;
}

} // namespace qa::test::matrix_model
