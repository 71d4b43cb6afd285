#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "effects/effect_rows.h"
#include "effects/effects.h"
#include "platform/stretch_copy.h"
#include "platform/worker_threads.h"
#include "platform/errors.h"

namespace {

// Both sides of a quarter turn fit the first-level cache in tiles of this many pixels square.
constexpr int kTile = 64;

int NormaliseAngle(int angle) {
    // 64 bits: for angles near INT_MIN the added multiple of 360 does not fit an int.
    int64_t a = angle;
    if (a < 0) a += (std::abs(a / 360) + 1) * 360;
    return static_cast<int>(a % 360);
}

// Moves one pixel. Three-byte pixels move as a four-byte word, far cheaper than three bytes; the
// extra byte lands on the next pixel, which is written after it, so only the last pixel of a run
// needs the exact width.
template <size_t kBytes>
[[gnu::always_inline]] inline void MovePixel(uint8_t* d, const uint8_t* s) {
    std::memcpy(d, s, kBytes == 3 ? 4 : kBytes);
}

// Quarter turn of formats with whole bytes per pixel: clockwise, destination (x', y') is source
// (y', H - 1 - x'); counter-clockwise it is source (W - 1 - y', x'). Row strides that are multiples
// of 4 KiB (4096 pixels wide) map all rows of a tile to the same cache sets, so a tile's source
// rows are first copied into a small contiguous buffer, and the transposing gather reads only that.
template <size_t kBytes>
void QuarterTurnBand(const Bitmap& source, Bitmap& result, bool clockwise, int firstRow,
                     int lastRow) {
    const int width = source.width(), height = source.height();
    constexpr size_t kTileStride = kTile * kBytes;
    // One spare word at the end for the four-byte reads of three-byte pixels.
    std::vector<uint8_t> tile(kTile * kTileStride + 4);
    for (int yb = firstRow; yb < lastRow; yb += kTile) {
        const int ye = std::min(yb + kTile, width);
        const size_t segment = static_cast<size_t>(ye - yb) * kBytes;
        const int firstColumn = clockwise ? yb : width - ye;
        for (int xb = 0; xb < height; xb += kTile) {
            const int rows = std::min(xb + kTile, height) - xb;
            for (int i = 0; i < rows; ++i) {
                const int y = clockwise ? height - 1 - xb - i : xb + i;
                const uint8_t* from = source.scanLine(y) + firstColumn * kBytes;
                uint8_t* to = tile.data() + i * kTileStride;
                // A constant length lets the compiler inline the copy.
                if (segment == kTileStride)
                    std::memcpy(to, from, kTileStride);
                else
                    std::memcpy(to, from, segment);
            }
            // Rows a tile apart miss the cache on every segment: ask for the next tile's now,
            // so that they arrive while this one is being turned.
            const int nextRows = std::min(xb + 2 * kTile, height) - (xb + kTile);
            for (int i = 0; i < nextRows; ++i) {
                const int y = clockwise ? height - 1 - xb - kTile - i : xb + kTile + i;
                const uint8_t* from = source.scanLine(y) + firstColumn * kBytes;
                for (size_t line = 0; line < segment; line += 64) __builtin_prefetch(from + line);
            }
            for (int y = yb; y < ye; ++y) {
                const size_t column = clockwise ? y - yb : ye - 1 - y;
                const uint8_t* s = tile.data() + column * kBytes;
                uint8_t* d = result.scanLine(y) + xb * kBytes;
                for (int i = 0; i < rows - 1; ++i)
                    MovePixel<kBytes>(d + i * kBytes, s + i * kTileStride);
                std::memcpy(d + (rows - 1) * kBytes, s + (rows - 1) * kTileStride, kBytes);
            }
        }
    }
}

// The destination's rows in bands of whole tiles, one band per thread.
template <size_t kBytes>
void QuarterTurnBytes(const Bitmap& source, Bitmap& result, bool clockwise) {
    const int width = source.width();
    const int bands = (width + kTile - 1) / kTile;
    ForEachBand(bands, 2, [&](int firstBand, int lastBand) {
        QuarterTurnBand<kBytes>(source, result, clockwise, firstBand * kTile,
                                std::min(lastBand * kTile, width));
    });
}

// A quarter turn stretched to the target's size in one pass, giving what fitting the turned
// picture into the target gives: target (X, Y) takes turned pixel (X * RW / TW, Y * RH / TH).
// Each turned column is a source row and each turned row a source column, so a tile of target
// pixels reads a few source rows over a short run of columns; those runs are copied into a small
// buffer first, as for the plain turn.
template <size_t kBytes>
void QuarterTurnFitted(const Bitmap& source, Bitmap& target, bool clockwise) {
    const int width = source.width(), height = source.height();
    const int tw = target.width(), th = target.height();
    // Turned size: height x width.
    std::vector<int> sourceRow(tw), sourceColumn(th);
    for (int x = 0; x < tw; ++x) {
        const int rx = static_cast<int>(int64_t{x} * height / tw);
        sourceRow[x] = clockwise ? height - 1 - rx : rx;
    }
    for (int y = 0; y < th; ++y) {
        const int ry = static_cast<int>(int64_t{y} * width / th);
        sourceColumn[y] = clockwise ? ry : width - 1 - ry;
    }
    // Target rows in bands whose source columns span at most one tile.
    std::vector<int> bandStart{0};
    for (int y = 1; y < th; ++y) {
        const int first = bandStart.back();
        if (y - first >= kTile || std::abs(sourceColumn[y] - sourceColumn[first]) >= kTile)
            bandStart.push_back(y);
    }
    bandStart.push_back(th);
    constexpr size_t kTileStride = kTile * kBytes;
    ForEachBand(static_cast<int>(bandStart.size()) - 1, 1, [&](int firstBand, int lastBand) {
        // One spare word at the end for the four-byte reads of three-byte pixels.
        std::vector<uint8_t> tile(kTile * kTileStride + 4);
        std::array<const uint8_t*, kTile> rowOf{};
        for (int band = firstBand; band < lastBand; ++band) {
            const int yb = bandStart[band], ye = bandStart[band + 1];
            const int lowColumn = std::min(sourceColumn[yb], sourceColumn[ye - 1]);
            const int columns = std::abs(sourceColumn[ye - 1] - sourceColumn[yb]) + 1;
            const size_t segment = static_cast<size_t>(columns) * kBytes;
            for (int xb = 0; xb < tw; xb += kTile) {
                const int count = std::min(xb + kTile, tw) - xb;
                int copied = 0;
                for (int i = 0; i < count; ++i) {
                    if (i > 0 && sourceRow[xb + i] == sourceRow[xb + i - 1]) {
                        rowOf[i] = rowOf[i - 1];
                        continue;
                    }
                    uint8_t* to = tile.data() + copied++ * kTileStride;
                    std::memcpy(to, source.scanLine(sourceRow[xb + i]) + lowColumn * kBytes,
                                segment);
                    rowOf[i] = to;
                }
                for (int y = yb; y < ye; ++y) {
                    const size_t column = static_cast<size_t>(sourceColumn[y] - lowColumn) * kBytes;
                    uint8_t* d = target.scanLine(y) + static_cast<size_t>(xb) * kBytes;
                    for (int i = 0; i < count - 1; ++i)
                        MovePixel<kBytes>(d + i * kBytes, rowOf[i] + column);
                    std::memcpy(d + (count - 1) * kBytes, rowOf[count - 1] + column, kBytes);
                }
            }
        }
    });
}

template <size_t kBytes>
VORNIX_EFFECT_ROW_LOOP void ReverseRow(const uint8_t* s, int width, uint8_t* d) {
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = s + static_cast<size_t>(width - 1 - x) * kBytes;
        for (size_t c = 0; c < kBytes; ++c) d[x * kBytes + c] = p[c];
    }
}

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
// Three-byte pixels defeat the vectoriser when read backwards, so blocks of 16 pixels (48 bytes)
// are reversed with byte shuffles: each 16-byte piece of the result is a fixed selection from two
// overlapping loads of the source block.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bytes16 Load16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Byte k of a reversed block comes from this byte of the source block.
constexpr int ReversedByte(int k) { return 45 - 3 * (k / 3) + k % 3; }
// Index into the two loads at offsets a and b for result byte k.
constexpr int Pick(int k, int a, int b) {
    const int i = ReversedByte(k);
    return i >= a && i < a + 16 ? i - a : 16 + i - b;
}
constexpr bool PiecesCoverTheirBytes(int piece, int a, int b) {
    for (int k = 16 * piece; k < 16 * piece + 16; ++k) {
        const int i = ReversedByte(k);
        if (!((i >= a && i < a + 16) || (i >= b && i < b + 16))) return false;
    }
    return a >= 0 && b >= 0 && a + 16 <= 48 && b + 16 <= 48;
}
static_assert(PiecesCoverTheirBytes(0, 32, 30) && PiecesCoverTheirBytes(1, 15, 17) &&
              PiecesCoverTheirBytes(2, 0, 2));

template <int kPiece, int kA, int kB, size_t... K>
[[gnu::always_inline]] inline Bytes16 ReversedPiece(const uint8_t* block,
                                                    std::index_sequence<K...>) {
    return __builtin_shufflevector(Load16(block + kA), Load16(block + kB),
                                   Pick(16 * kPiece + static_cast<int>(K), kA, kB)...);
}

VORNIX_EFFECT_ROW_LOOP void ReverseRow24(const uint8_t* s, int width, uint8_t* d) {
    constexpr auto k16 = std::make_index_sequence<16>();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Result pixels x .. x + 15 are source pixels width - 1 - x down to width - 16 - x.
        const uint8_t* block = s + 3 * static_cast<size_t>(width - 16 - x);
        const Bytes16 p0 = ReversedPiece<0, 32, 30>(block, k16);
        const Bytes16 p1 = ReversedPiece<1, 15, 17>(block, k16);
        const Bytes16 p2 = ReversedPiece<2, 0, 2>(block, k16);
        uint8_t* out = d + 3 * static_cast<size_t>(x);
        std::memcpy(out, &p0, 16);
        std::memcpy(out + 16, &p1, 16);
        std::memcpy(out + 32, &p2, 16);
    }
    for (; x < width; ++x) std::memcpy(d + 3 * x, s + 3 * static_cast<size_t>(width - 1 - x), 3);
}

#else
void ReverseRow24(const uint8_t* s, int width, uint8_t* d) { ReverseRow<3>(s, width, d); }
#endif

template <size_t kBytes>
void HalfTurnBytes(const Bitmap& source, Bitmap& result) {
    const int width = source.width(), height = source.height();
    ForEachBand(height, kEffectBand, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = source.scanLine(height - 1 - y);
            if constexpr (kBytes == 3)
                ReverseRow24(s, width, result.scanLine(y));
            else
                ReverseRow<kBytes>(s, width, result.scanLine(y));
        }
    });
}

constexpr std::array<uint8_t, 256> MakeBitReversal() {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b)) r |= 0x80 >> b;
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

// Eight pixels of a 1-bit row starting at pixel p, leftmost in the top bit; pixels before 0
// read as 0. The row holds pixels up to p + 7.
uint8_t EightPixels(const uint8_t* row, int p) {
    if (p < 0) return static_cast<uint8_t>(row[0] >> -p);
    const int q = p >> 3, r = p & 7;
    if (r == 0) return row[q];
    return static_cast<uint8_t>(row[q] << r | row[q + 1] >> (8 - r));
}

void HalfTurn1Bit(const Bitmap& source, Bitmap& result) {
    const int width = source.width(), height = source.height();
    const int bytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = source.scanLine(height - 1 - y);
        uint8_t* d = result.scanLine(y);
        // Destination pixels 8j .. 8j + 7 are source pixels width - 1 - 8j down to width - 8 - 8j.
        for (int j = 0; j < bytes; ++j) d[j] = kBitReversal[EightPixels(s, width - 8 - 8 * j)];
    }
}

void HalfTurn4Bit(const Bitmap& source, Bitmap& result) {
    const int width = source.width(), height = source.height();
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = source.scanLine(height - 1 - y);
        uint8_t* d = result.scanLine(y);
        if (width % 2 == 0) {
            const int last = width / 2 - 1;
            for (int j = 0; j <= last; ++j)
                d[j] = static_cast<uint8_t>(s[last - j] << 4 | s[last - j] >> 4);
        } else {
            // Pixel width - 1 - 2j is the high nibble of byte k - j, its right neighbour in the
            // result the low nibble of the byte before.
            const int k = (width - 1) / 2;
            for (int j = 0; j < k; ++j)
                d[j] = static_cast<uint8_t>((s[k - j] & 0xF0) | (s[k - j - 1] & 0x0F));
            d[k] = static_cast<uint8_t>(s[0] & 0xF0);
        }
    }
}

// Row addresses for the quarter turns of packed formats. `from[x']` is the source row that
// destination column x' comes from, `to[x]` the destination row that source column x goes to.
// Both are padded to whole bytes: source rows past the image read as a zero row and destination
// rows past it go to a scratch row, so the inner loops carry no edge tests.
struct PackedRows {
    std::vector<const uint8_t*> from;
    std::vector<uint8_t*> to;
    std::vector<uint8_t> zero, scratch;

    PackedRows(const Bitmap& source, Bitmap& result, bool clockwise, int pixelsPerByte)
        : zero(source.stride(), 0), scratch(result.stride(), 0) {
        const int width = source.width(), height = source.height();
        const int fromCount = (height + pixelsPerByte - 1) / pixelsPerByte * pixelsPerByte;
        const int toCount = (width + pixelsPerByte - 1) / pixelsPerByte * pixelsPerByte;
        from.assign(fromCount, zero.data());
        to.assign(toCount, scratch.data());
        for (int x = 0; x < height; ++x) from[x] = source.scanLine(clockwise ? height - 1 - x : x);
        for (int x = 0; x < width; ++x) to[x] = result.scanLine(clockwise ? x : width - 1 - x);
    }
};

// 8 x 8 bit matrix in a word, row r in byte 7 - r, column c in bit 7 - c of its byte: swaps
// rows and columns.
uint64_t TransposeBits(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// Each destination byte holds eight pixels from eight source rows in one source byte column:
// gather 8 x 8 blocks, transpose them and scatter the eight rows.
void QuarterTurn1Bit(const Bitmap& source, Bitmap& result, bool clockwise) {
    const PackedRows rows(source, result, clockwise, 8);
    const int sourceBytes = (source.width() + 7) / 8;
    const int resultBytes = (source.height() + 7) / 8;
    constexpr int kBand = kTile / 8;
    for (int jb = 0; jb < resultBytes; jb += kBand) {
        const int je = std::min(jb + kBand, resultBytes);
        for (int c = 0; c < sourceBytes; ++c) {
            uint8_t* const* to = rows.to.data() + 8 * static_cast<size_t>(c);
            for (int j = jb; j < je; ++j) {
                const uint8_t* const* from = rows.from.data() + 8 * static_cast<size_t>(j);
                uint64_t block = 0;
                for (int m = 0; m < 8; ++m) block = block << 8 | from[m][c];
                block = TransposeBits(block);
                for (int k = 0; k < 8; ++k) to[k][j] = static_cast<uint8_t>(block >> (56 - 8 * k));
            }
        }
    }
}

// A destination byte holds the pixels of two source rows in one source column; one source byte
// column feeds two destination rows, so the unit is a 2 x 2 block of nibbles.
void QuarterTurn4Bit(const Bitmap& source, Bitmap& result, bool clockwise) {
    const PackedRows rows(source, result, clockwise, 2);
    const int sourceBytes = (source.width() + 1) / 2;
    const int resultBytes = (source.height() + 1) / 2;
    constexpr int kBand = kTile / 2;
    for (int jb = 0; jb < resultBytes; jb += kBand) {
        const int je = std::min(jb + kBand, resultBytes);
        for (int c = 0; c < sourceBytes; ++c) {
            uint8_t* even = rows.to[2 * static_cast<size_t>(c)];
            uint8_t* odd = rows.to[2 * static_cast<size_t>(c) + 1];
            for (int j = jb; j < je; ++j) {
                const uint8_t a = rows.from[2 * static_cast<size_t>(j)][c];
                const uint8_t b = rows.from[2 * static_cast<size_t>(j) + 1][c];
                even[j] = static_cast<uint8_t>((a & 0xF0) | b >> 4);
                odd[j] = static_cast<uint8_t>(a << 4 | (b & 0x0F));
            }
        }
    }
}

}  // namespace

bool RotatedSize(int angle, int width, int height, int& rotatedWidth, int& rotatedHeight) {
    const int normalised = NormaliseAngle(angle);
    if (normalised != 90 && normalised != 180 && normalised != 270) return false;
    const bool half = normalised == 180;
    rotatedWidth = half ? width : height;
    rotatedHeight = half ? height : width;
    return true;
}

namespace {

void CheckAngle(int angle) {
    int width = 0, height = 0;
    if (!RotatedSize(angle, 0, 0, width, height)) RaiseMessageError("対応していない加工内容です");
}

}  // namespace

std::unique_ptr<Bitmap> RotateBitmap(const Bitmap* source, int angle) {
    CheckAngle(angle);  // before the source
    CheckEffectSource(source);
    int width = 0, height = 0;
    RotatedSize(angle, source->width(), source->height(), width, height);
    const PixelFormat format = source->format();
    auto result = std::make_unique<Bitmap>(Bitmap::ForOverwrite(width, height, format));
    result->setPalette(source->palette());
    RotateInto(source, angle, *result);
    return result;
}

void RotateInto(const Bitmap* source, int angle, Bitmap& target) {
    CheckAngle(angle);
    CheckEffectSource(source);
    const int normalised = NormaliseAngle(angle);
    const bool half = normalised == 180, clockwise = normalised == 90;
    Bitmap* result = &target;

    switch (source->format()) {
        case pf1bit:
            half ? HalfTurn1Bit(*source, *result) : QuarterTurn1Bit(*source, *result, clockwise);
            break;
        case pf4bit:
            half ? HalfTurn4Bit(*source, *result) : QuarterTurn4Bit(*source, *result, clockwise);
            break;
        case pf8bit:
            half ? HalfTurnBytes<1>(*source, *result)
                 : QuarterTurnBytes<1>(*source, *result, clockwise);
            break;
        case pf15bit:
        case pf16bit:
            half ? HalfTurnBytes<2>(*source, *result)
                 : QuarterTurnBytes<2>(*source, *result, clockwise);
            break;
        case pf24bit:
            half ? HalfTurnBytes<3>(*source, *result)
                 : QuarterTurnBytes<3>(*source, *result, clockwise);
            break;
        case pf32bit:
            half ? HalfTurnBytes<4>(*source, *result)
                 : QuarterTurnBytes<4>(*source, *result, clockwise);
            break;
    }
}

void RotateFittedInto(const Bitmap* source, int angle, Bitmap& target) {
    CheckAngle(angle);
    CheckEffectSource(source);
    const int normalised = NormaliseAngle(angle);
    const PixelFormat format = source->format();
    if (normalised == 180 || format != target.format() || IsIndexed(format) || target.empty()) {
        const std::unique_ptr<Bitmap> turned = RotateBitmap(source, angle);
        StretchCopyRect(target, Rect{0, 0, target.width(), target.height()}, *turned,
                        Rect{0, 0, turned->width(), turned->height()});
        return;
    }
    const bool clockwise = normalised == 90;
    switch (format) {
        case pf15bit:
        case pf16bit: QuarterTurnFitted<2>(*source, target, clockwise); break;
        case pf24bit: QuarterTurnFitted<3>(*source, target, clockwise); break;
        default: QuarterTurnFitted<4>(*source, target, clockwise); break;
    }
}
