//===- platform/gpu/Tessellator.cpp - The fixed-function tessellator ------===//

#include "platform/gpu/Tessellator.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qa::gpu {

namespace {

using Point = std::array<float, 3>;

/// A level clamped and rounded by the spacing: the clamped value f and the
/// segment count n.
struct Rounded {
  float f = 1;
  uint32_t n = 1;
};

Rounded roundLevel(float Level, TessSpacing Spacing, float MaxLevel) {
  Rounded R;
  switch (Spacing) {
  case TessSpacing::Equal:
    // Equal spacing divides into its n segments evenly.
    R.n = uint32_t(std::ceil(std::clamp(Level, 1.0f, MaxLevel)));
    R.f = float(R.n);
    break;
  case TessSpacing::FractionalOdd:
    R.f = std::clamp(Level, 1.0f, MaxLevel - 1.0f);
    R.n = uint32_t(std::ceil(R.f));
    R.n += R.n % 2 == 0 ? 1 : 0;
    break;
  case TessSpacing::FractionalEven:
    R.f = std::clamp(Level, 2.0f, MaxLevel);
    R.n = uint32_t(std::ceil(R.f));
    R.n += R.n % 2;
    break;
  }
  return R;
}

/// The n + 1 positions in [0, 1] of an edge's subdivision: equal segments
/// when f is n, else n - 2 segments of 1 / f and two of (1 - (n - 2) / f) / 2
/// placed symmetrically about the middle.
std::vector<float> subdivide(float F, uint32_t N) {
  std::vector<float> Lengths(N, 1.0f / float(N));
  if (N >= 2 && F != float(N)) {
    const float Long = 1.0f / F, Short = (1.0f - float(N - 2) / F) / 2.0f;
    std::fill(Lengths.begin(), Lengths.end(), Long);
    // Even n: the two short segments meet at the middle; odd n: they
    // flank the middle segment.
    const uint32_t First = N % 2 == 0 ? N / 2 - 1 : (N - 3) / 2;
    Lengths[First] = Short;
    Lengths[N - 1 - First] = Short;
  }
  std::vector<float> Positions(N + 1, 0.0f);
  for (uint32_t I = 0; I < N; ++I)
    Positions[I + 1] = Positions[I] + Lengths[I];
  Positions[N] = 1.0f;
  // Mirror the upper half onto the lower one so that the subdivision is
  // exactly symmetric.
  for (uint32_t I = 0; I <= N / 2; ++I)
    Positions[N - I] = 1.0f - Positions[I];
  return Positions;
}

/// Distinct domain points and the primitives over them.
class Builder {
public:
  explicit Builder(TessPatch &Out) : Out(Out) {}

  uint32_t point(const Point &P) {
    const auto Found = Index.find(P);
    if (Found != Index.end())
      return Found->second;
    Out.points.push_back(P);
    return Index[P] = uint32_t(Out.points.size() - 1);
  }

  void triangle(uint32_t A, uint32_t B, uint32_t C) {
    if (A == B || B == C || A == C)
      return;
    Triangles.push_back({A, B, C});
  }

  /// Fills the band between an outer and an inner side (vertices from the
  /// side's start to its end): each step advances the side whose next
  /// vertex lies less far along.
  void stitch(const std::vector<uint32_t> &OuterSide, const std::vector<uint32_t> &InnerSide) {
    size_t I = 0, J = 0;
    const size_t A = OuterSide.size() - 1, B = InnerSide.size() - 1;
    while (I < A || J < B) {
      const bool Outer = J == B || (I < A && double(I + 1) / double(A) <= double(J + 1) / double(B));
      if (Outer) {
        triangle(OuterSide[I], OuterSide[I + 1], InnerSide[J]);
        ++I;
      } else {
        triangle(OuterSide[I], InnerSide[J + 1], InnerSide[J]);
        ++J;
      }
    }
  }

  /// Orders the triangles clockwise or counter-clockwise in the (u, v)
  /// plane (v up) and writes them out.
  void finish(bool Clockwise) {
    for (std::array<uint32_t, 3> T : Triangles) {
      const Point &A = Out.points[T[0]], &B = Out.points[T[1]], &C = Out.points[T[2]];
      const double Area = (double(B[0]) - A[0]) * (double(C[1]) - A[1]) - (double(C[0]) - A[0]) * (double(B[1]) - A[1]);
      if (Area == 0)
        continue;
      if ((Area < 0) != Clockwise)
        std::swap(T[1], T[2]);
      Out.indices.insert(Out.indices.end(), T.begin(), T.end());
    }
  }

private:
  TessPatch &Out;
  std::map<Point, uint32_t> Index;
  std::vector<std::array<uint32_t, 3>> Triangles;
};

Point mix(const Point &A, const Point &B, float T) {
  return {A[0] + T * (B[0] - A[0]), A[1] + T * (B[1] - A[1]), A[2] + T * (B[2] - A[2])};
}

/// The side from \p From to \p To at the given positions of [0, 1].
std::vector<uint32_t> side(Builder &B, const Point &From, const Point &To, const std::vector<float> &Positions) {
  std::vector<uint32_t> Side;
  for (float T : Positions)
    Side.push_back(B.point(T == 0.0f ? From : T == 1.0f ? To : mix(From, To, T)));
  return Side;
}

/// Positions First to Last of \p P, renormalised to [0, 1].
std::vector<float> span(const std::vector<float> &P, uint32_t First, uint32_t Last) {
  std::vector<float> Out;
  const float Low = P[First], Width = P[Last] - P[First];
  for (uint32_t I = First; I <= Last; ++I)
    Out.push_back(Width > 0 ? (P[I] - Low) / Width : 0.0f);
  Out.front() = 0.0f;
  Out.back() = 1.0f;
  return Out;
}

using Ring = std::vector<std::vector<uint32_t>>;

void quads(Builder &B, TessSpacing Spacing, const TessLevels &L, float MaxLevel) {
  Rounded Outer[4], Inner[2];
  for (unsigned I = 0; I < 4; ++I)
    Outer[I] = roundLevel(L.outer[I], Spacing, MaxLevel);
  for (unsigned I = 0; I < 2; ++I)
    Inner[I] = roundLevel(L.inner[I], Spacing, MaxLevel);
  const bool AllOne = Inner[0].n == 1 && Inner[1].n == 1 && Outer[0].n == 1 && Outer[1].n == 1 && Outer[2].n == 1 &&
                      Outer[3].n == 1;
  if (!AllOne)
    for (Rounded &R : Inner)
      if (R.n == 1)
        R = roundLevel(std::nextafter(1.0f, 2.0f), Spacing, MaxLevel);
  const std::vector<float> U = subdivide(Inner[0].f, Inner[0].n), V = subdivide(Inner[1].f, Inner[1].n);
  const uint32_t N0 = Inner[0].n, N1 = Inner[1].n;
  // Corners in order (0, 0), (1, 0), (1, 1), (0, 1); sides v = 0 (outer
  // level 1), u = 1 (2), v = 1 (3), u = 0 (0).
  auto ringOf = [&](const Point (&C)[4], const std::vector<float> (&Positions)[4]) {
    Ring R;
    for (unsigned S = 0; S < 4; ++S)
      R.push_back(side(B, C[S], C[(S + 1) % 4], Positions[S]));
    return R;
  };
  const Point Corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<float> OuterPositions[4] = {subdivide(Outer[1].f, Outer[1].n), subdivide(Outer[2].f, Outer[2].n),
                                                subdivide(Outer[3].f, Outer[3].n), subdivide(Outer[0].f, Outer[0].n)};
  Ring Previous = ringOf(Corners, OuterPositions);
  uint32_t Last = 0;
  for (uint32_t K = 1; 2 * K <= N0 && 2 * K <= N1; ++K) {
    const Point C[4] = {{U[K], V[K], 0}, {U[N0 - K], V[K], 0}, {U[N0 - K], V[N1 - K], 0}, {U[K], V[N1 - K], 0}};
    const std::vector<float> Horizontal = span(U, K, N0 - K), Vertical = span(V, K, N1 - K);
    const std::vector<float> Positions[4] = {Horizontal, Vertical, Horizontal, Vertical};
    Ring Inside = ringOf(C, Positions);
    for (unsigned S = 0; S < 4; ++S)
      B.stitch(Previous[S], Inside[S]);
    Previous = std::move(Inside);
    Last = K;
  }
  // What the last ring encloses: a grid of its cells (a row or a column
  // at most, or a single quad when every level is 1).
  if (2 * Last < N0 && 2 * Last < N1)
    for (uint32_t I = Last; I < N0 - Last; ++I)
      for (uint32_t J = Last; J < N1 - Last; ++J) {
        const uint32_t A = B.point({U[I], V[J], 0}), Bv = B.point({U[I + 1], V[J], 0});
        const uint32_t C = B.point({U[I + 1], V[J + 1], 0}), D = B.point({U[I], V[J + 1], 0});
        B.triangle(A, Bv, C);
        B.triangle(A, C, D);
      }
}

void triangles(Builder &B, TessSpacing Spacing, const TessLevels &L, float MaxLevel) {
  Rounded Outer[3];
  for (unsigned I = 0; I < 3; ++I)
    Outer[I] = roundLevel(L.outer[I], Spacing, MaxLevel);
  Rounded Inner = roundLevel(L.inner[0], Spacing, MaxLevel);
  const bool AllOne = Inner.n == 1 && Outer[0].n == 1 && Outer[1].n == 1 && Outer[2].n == 1;
  if (!AllOne && Inner.n == 1)
    Inner = roundLevel(std::nextafter(1.0f, 2.0f), Spacing, MaxLevel);
  const Point A = {1, 0, 0}, Bc = {0, 1, 0}, C = {0, 0, 1};
  // Sides A to B (w = 0, outer level 2), B to C (u = 0, 0), C to A (v = 0,
  // 1).
  Ring Previous = {side(B, A, Bc, subdivide(Outer[2].f, Outer[2].n)),
                   side(B, Bc, C, subdivide(Outer[0].f, Outer[0].n)),
                   side(B, C, A, subdivide(Outer[1].f, Outer[1].n))};
  if (AllOne) {
    B.triangle(B.point(A), B.point(Bc), B.point(C));
    return;
  }
  const uint32_t N = Inner.n;
  const std::vector<float> P = subdivide(Inner.f, N);
  for (uint32_t K = 1; 2 * K <= N; ++K) {
    // Ring k's corners are where the perpendiculars through the k-th
    // points of the inner subdivision beside each corner meet.
    // An even level ends in the centre.
    const float T = P[K];
    const bool Centre = 2 * K == N;
    const Point Ak = Centre ? Point{1.0f / 3, 1.0f / 3, 1.0f / 3} : Point{1 - 4 * T / 3, 2 * T / 3, 2 * T / 3};
    const Point Bk = Centre ? Ak : Point{2 * T / 3, 1 - 4 * T / 3, 2 * T / 3};
    const Point Ck = Centre ? Ak : Point{2 * T / 3, 2 * T / 3, 1 - 4 * T / 3};
    const std::vector<float> Positions = Centre ? std::vector<float>{0.0f} : span(P, K, N - K);
    const Ring Inside = {side(B, Ak, Bk, Positions), side(B, Bk, Ck, Positions), side(B, Ck, Ak, Positions)};
    for (unsigned S = 0; S < 3; ++S)
      B.stitch(Previous[S], Inside[S]);
    if (2 * K + 1 == N)
      B.triangle(B.point(Ak), B.point(Bk), B.point(Ck));
    Previous = Inside;
  }
}

void isolines(TessPatch &Out, TessSpacing Spacing, const TessLevels &L, float MaxLevel, bool Points) {
  const Rounded Lines = roundLevel(L.outer[0], TessSpacing::Equal, MaxLevel);
  const Rounded Segments = roundLevel(L.outer[1], Spacing, MaxLevel);
  const std::vector<float> U = subdivide(Segments.f, Segments.n);
  Out.verticesPerPrimitive = Points ? 1 : 2;
  for (uint32_t J = 0; J < Lines.n; ++J) {
    const float V = float(J) / float(Lines.n);
    const uint32_t First = uint32_t(Out.points.size());
    for (float Ui : U)
      Out.points.push_back({Ui, V, 0});
    for (uint32_t I = 0; I < U.size(); ++I) {
      if (Points) {
        Out.indices.push_back(First + I);
      } else if (I + 1 < U.size()) {
        Out.indices.push_back(First + I);
        Out.indices.push_back(First + I + 1);
      }
    }
  }
}

bool discarded(TessDomain Domain, const TessLevels &L) {
  const unsigned Count = Domain == TessDomain::Quad ? 4 : Domain == TessDomain::Triangle ? 3 : 2;
  for (unsigned I = 0; I < Count; ++I)
    if (!(L.outer[I] > 0.0f))
      return true;
  return false;
}

} // namespace

void tessellate(TessDomain Domain, TessSpacing Spacing, TessOutput Output, const TessLevels &Levels, float MaxLevel,
                TessPatch &Out) {
  Out = TessPatch();
  if (discarded(Domain, Levels))
    return;
  const bool Points = Output == TessOutput::Points;
  if (Domain == TessDomain::Isoline)
    return isolines(Out, Spacing, Levels, MaxLevel, Points);
  Builder B(Out);
  if (Domain == TessDomain::Quad)
    quads(B, Spacing, Levels, MaxLevel);
  else
    triangles(B, Spacing, Levels, MaxLevel);
  if (Points) {
    Out.verticesPerPrimitive = 1;
    for (uint32_t I = 0; I < Out.points.size(); ++I)
      Out.indices.push_back(I);
    return;
  }
  Out.verticesPerPrimitive = 3;
  // The GPU's domain has v growing downwards: its clockwise triangles are
  // counter-clockwise in the (u, v) plane with v up.
  B.finish(Output == TessOutput::TrianglesCcw);
}

} // namespace qa::gpu
