#include "iceray/crystal/geometry.h"

#include "platform/elementary.h"

namespace iceray {

void SetEcken(IcerayState& s) {
  const float r = s.consts.r;
  const float hz = s.consts.h / 2.0f;
  const float sx = platform::fsqrt(3.0f) / 2.0f * r;
  const float ry = r / 2.0f;
  const float ff = s.shapes.ff[s.crystst.ktyp - 1];
  const float base[6][2] = {{0.0f, -r}, {sx, -ry}, {sx, ry}, {0.0f, r}, {-sx, ry}, {-sx, -ry}};
  float(*e)[3] = s.geom.eck0;
  for (int i = 0; i < 6; ++i) {
    e[i][0] = base[i][0] * ff;
    e[i][1] = base[i][1] * ff;
    e[i][2] = hz;
    e[i + 6][0] = base[i][0];
    e[i + 6][1] = base[i][1];
    e[i + 6][2] = -hz;
  }
  if (s.crystst.Tri == 3) {
    for (int i = 0; i < 12; ++i) {
      e[i][1] = -e[i][1];
      e[i][2] = -e[i][2];
    }
  }
}

void Eckneu(IcerayState& s, float dw1, float dw2, float dw3) {
  const float c1 = platform::fcos(dw1), s1 = platform::fsin(dw1);
  const float c2 = platform::fcos(dw2), s2 = platform::fsin(dw2);
  const float c3 = platform::fcos(dw3), s3 = platform::fsin(dw3);
  float(*m)[3] = s.walk.DrehMa;
  m[0][0] = c1 * c3 - s1 * c2 * s3;
  m[0][1] = -c1 * s3 - s1 * c2 * c3;
  m[0][2] = s1 * s2;
  m[1][0] = s1 * c3 + c1 * c2 * s3;
  m[1][1] = -s1 * s3 + c1 * c2 * c3;
  m[1][2] = -c1 * s2;
  m[2][0] = s2 * s3;
  m[2][1] = s2 * c3;
  m[2][2] = c2;
  for (int i = 0; i < 12; ++i) {
    const float* p = s.geom.eck0[i];
    for (int j = 0; j < 3; ++j) s.geom.eck[i][j] = m[j][0] * p[0] + m[j][1] * p[1] + m[j][2] * p[2];
  }
}

void SetEbenen(IcerayState& s) {
  bool face1Collapsed = false;
  for (int k = 0; k < s.consts.nface; ++k) {
    const float* p1 = s.geom.eck[ke1[k] - 1];
    const float* p2 = s.geom.eck[ke2[k] - 1];
    const float* p3 = s.geom.eck[ke3[k] - 1];
    const float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float q = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    float* f = s.geom.fnorm[k];
    if (q == 0.0f) {
      // Only a collapsed end face has three coincident corners; see the header.
      if (k == 0) face1Collapsed = true;
      f[0] = f[1] = f[2] = 0.0f;
      continue;
    }
    const float inv = 1.0f / platform::fsqrt(q);
    f[0] = n[0] * inv;
    f[1] = n[1] * inv;
    f[2] = n[2] * inv;
  }
  if (face1Collapsed && s.consts.nface >= 2) {
    for (int j = 0; j < 3; ++j) s.geom.fnorm[0][j] = -s.geom.fnorm[1][j];
  }
}

void Norm3(float v[3]) {
  const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (q == 0.0f) return;
  const float inv = 1.0f / platform::fsqrt(q);
  v[0] = v[0] * inv;
  v[1] = v[1] * inv;
  v[2] = v[2] * inv;
}

}  // namespace iceray
