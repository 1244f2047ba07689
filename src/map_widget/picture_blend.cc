#include "map_widget/picture_blend.h"

#include <algorithm>
#include <cstdint>

#include <QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel::map_widget {
namespace {

// Each channel of a premultiplied pixel times a / 255, rounded as Qt's
// BYTE_MUL.
QRgb byte_mul(QRgb x, std::uint32_t a) {
  std::uint64_t t = ((std::uint64_t{x} | (std::uint64_t{x} << 24)) & 0x00ff00ff00ff00ffULL) * a;
  t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
  t &= 0x00ff00ff00ff00ffULL;
  return static_cast<QRgb>(t | (t >> 24));
}

// One pixel of `s` over `d`.
QRgb over(QRgb s, QRgb d) {
  const std::uint32_t alpha = qAlpha(s);
  if (alpha == 255) return s;
  if (alpha == 0) return d;
  return s + byte_mul(d, 255 - alpha);
}

// A row of `count` pixels of `s` over `d`, four at a time where the machine
// can, on the same values as `over`.
void over_row(QRgb* d, const QRgb* s, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha_bits = _mm_set1_epi32(static_cast<int>(0xff000000U));
  const __m128i all = _mm_set1_epi32(255);
  const __m128i half = _mm_set1_epi16(0x80);
  for (; i + 4 <= count; i += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(src, alpha_bits), zero);
    const int clear_mask = _mm_movemask_epi8(clear);
    if (clear_mask == 0xffff) continue;
    const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(src, alpha_bits), alpha_bits);
    if (_mm_movemask_epi8(opaque) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), src);
      continue;
    }
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    // 255 - alpha in both 16-bit halves of each pixel, then spread over the
    // four channels of each pixel's 16-bit lanes.
    const __m128i inverse = _mm_sub_epi32(all, _mm_srli_epi32(src, 24));
    const __m128i pairs = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
    const __m128i low_alpha = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i high_alpha = _mm_unpackhi_epi32(pairs, pairs);
    auto times = [&](__m128i channels, __m128i a) {
      __m128i t = _mm_mullo_epi16(channels, a);
      t = _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half);
      return _mm_srli_epi16(t, 8);
    };
    const __m128i scaled = _mm_packus_epi16(times(_mm_unpacklo_epi8(dst, zero), low_alpha),
                                            times(_mm_unpackhi_epi8(dst, zero), high_alpha));
    const __m128i blended = _mm_add_epi32(src, scaled);
    const __m128i out = _mm_or_si128(_mm_and_si128(clear, dst), _mm_andnot_si128(clear, blended));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
#endif
  for (; i < count; ++i) d[i] = over(s[i], d[i]);
}

}  // namespace

// Rows found from the strides, not through the images' calls for each: a
// tile blends thousands of pictures a few rows high.
void blend_picture(QImage& image, QPoint at, const QImage& picture) {
  const int left = std::max(at.x(), 0), top = std::max(at.y(), 0);
  const int right = std::min(at.x() + picture.width(), image.width());
  const int bottom = std::min(at.y() + picture.height(), image.height());
  if (left >= right || top >= bottom) return;
  const qsizetype stride = image.bytesPerLine(), picture_stride = picture.bytesPerLine();
  uchar* const bits = image.bits();
  const uchar* const picture_bits = picture.constBits();
  for (int y = top; y < bottom; ++y) {
    auto* d = reinterpret_cast<QRgb*>(bits + y * stride) + left;
    const auto* s = reinterpret_cast<const QRgb*>(picture_bits + (y - at.y()) * picture_stride) + (left - at.x());
    over_row(d, s, right - left);
  }
}

QImage* plain_target(QPainter& painter) {
  auto* device = painter.device();
  if (device == nullptr || device->devType() != QInternal::Image || painter.hasClipping() ||
      painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
      !painter.testRenderHint(QPainter::Antialiasing) || painter.deviceTransform() != painter.worldTransform()) {
    return nullptr;
  }
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached()) return nullptr;
  return image;
}

}  // namespace korvel::map_widget
