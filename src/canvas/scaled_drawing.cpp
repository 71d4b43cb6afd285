#include "canvas/scaled_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "canvas/scaled_rows.h"
#include "platform/pixel_conversion.h"
#include "platform/worker_threads.h"
#include "support/rects.h"

namespace {

// Source rows read ahead of those being worked on, counted in target rows.
constexpr int kReadAhead = 4;

// The rows of a strip are a few hundred bytes each and many: sixteen bytes at a time inline
// cost less than a call to memcpy a row.
inline void CopyRow(uint8_t* to, const uint8_t* from, size_t bytes) {
    if (bytes < 16) {
        std::memcpy(to, from, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < bytes) std::memcpy(to + bytes - 16, from + bytes - 16, 16);
}

// What the bands of one drawing share.
struct Plan {
    Plan(const Bitmap& from, Bitmap* first, Bitmap* second, bool smoothly)
        : source(from), targets{first, second}, smooth(smoothly), direct(from.format() == pf24bit) {}

    const Bitmap& source;
    Bitmap* targets[2];
    bool smooth;
    bool direct;  // the source rows are read as they are, without decoding
    std::array<uint32_t, 256> table{};
    ColumnBoxes cols;
    // Target row r of the region is row rowFrom + r of the frame, over sourceRows source rows
    // in frameRows.
    int64_t rowFrom = 0, sourceRows = 0, frameRows = 0;
    // Byte offsets of the source pixel of each target pixel when each takes one pixel and
    // the row is not the source row as it is; the first `wide` have a source pixel after them.
    std::vector<uint32_t> offsets;
    int32_t wide = 0;
    PixelShuffle shuffle;  // the same as byte shuffles, where it can be
    int32_t regionTop = 0;
    int32_t wrapHeight = 0;
    int32_t displayX = 0;  // where the region's first column lies in the display
    int32_t firstRun = 0;  // pixels of a row before it wraps to the display's left edge

    int32_t Width() const { return static_cast<int32_t>(cols.first.size()); }
    int64_t RowStart(int64_t r) const { return (rowFrom + r) * sourceRows / frameRows; }
    // The end of the source rows of a target row starting at a, given the next one's start.
    int64_t RowEnd(int64_t a, int64_t next) const { return smooth ? std::max(a + 1, next) : a + 1; }
};

// Draws target rows [first, last) of the region with buffers of its own, so that bands may run
// at once.
class BandDrawer {
public:
    explicit BandDrawer(const Plan& plan)
        : p_(plan),
          n_(plan.Width()),
          out_(static_cast<size_t>(n_) * 3 + kOutSpare),
          decoded_(plan.direct ? 0 : static_cast<size_t>(plan.cols.span) * 3 + kOutSpare),
          inverse_(static_cast<size_t>(plan.cols.widest) + 1),
          bitsPerPixel_(static_cast<size_t>(plan.source.bitsPerPixel())),
          lineStart_(bitsPerPixel_ * static_cast<size_t>(plan.cols.origin) / 8),
          lineBytes_(bitsPerPixel_ * static_cast<size_t>(plan.cols.span) / 8 + 64) {}

    void Draw(int first, int last) {
        prefetched_ = p_.RowStart(first);
        const int64_t lastSourceRow = p_.RowEnd(p_.RowStart(last - 1), p_.RowStart(last));
        Steps start(p_.rowFrom + first, p_.sourceRows, p_.frameRows);
        Steps next(p_.rowFrom + first + 1, p_.sourceRows, p_.frameRows);
        const int32_t wrapH = p_.wrapHeight;
        int displayY = (((p_.regionTop + first) % wrapH) + wrapH) % wrapH;
        const size_t x0 = 3 * static_cast<size_t>(p_.displayX);
        const size_t firstBytes = 3 * static_cast<size_t>(p_.firstRun);
        const size_t restBytes = 3 * static_cast<size_t>(n_ - p_.firstRun);
        for (int r = first; r < last;) {
            // The target rows over the same source rows, as when enlarged, take the same row.
            const int64_t a = start.value(), b = p_.RowEnd(a, next.value());
            int end = r + 1;
            for (start.Next(), next.Next(); end < last && start.value() == a && p_.RowEnd(a, next.value()) == b;
                 start.Next(), next.Next())
                ++end;
            Prefetch(std::min(lastSourceRow, b + kReadAhead * (b - a)));
            const uint8_t* row = MakeRow(a, b);
            int y = displayY;
            for (Bitmap* target : p_.targets) {
                if (!target) continue;
                uint8_t* const pixels = target->scanLine(0);
                const size_t stride = target->stride();
                y = displayY;
                for (int k = r; k < end; ++k, y = y + 1 == wrapH ? 0 : y + 1) {
                    uint8_t* line = pixels + static_cast<size_t>(y) * stride;
                    CopyRow(line + x0, row, firstBytes);
                    if (restBytes) CopyRow(line, row + firstBytes, restBytes);
                }
            }
            displayY = y;
            r = end;
        }
    }

private:
    const uint8_t* SourceRow(int64_t sy) {
        const uint8_t* row = p_.source.scanLine(static_cast<int>(sy));
        if (p_.direct) return row + 3 * static_cast<size_t>(p_.cols.origin);
        DecodeRowToBgr(p_.source.format(), row, static_cast<int>(p_.cols.origin), p_.cols.span,
                       p_.table.data(), decoded_.data());
        return decoded_.data();
    }

    // The row of target pixels over source rows [a, b); valid until the next call.
    const uint8_t* MakeRow(int64_t a, int64_t b) {
        const ColumnBoxes& cols = p_.cols;
        const int64_t rows = b - a;
        if (rows == 1 && cols.identity) return SourceRow(a);
        if (rows == 1 && !p_.shuffle.window.empty()) {
            ShufflePixels(SourceRow(a), p_.shuffle, out_.data());
        } else if (rows == 1 && cols.widest == 1) {
            PickPixels(SourceRow(a), p_.offsets.data(), p_.wide, n_, out_.data());
        } else if (rows == 2 && cols.uniform == 2 && p_.direct) {
            AverageTwoByTwo(SourceRow(a), SourceRow(a + 1), n_, out_.data());
        } else if (rows == 4 && cols.uniform == 4 && p_.direct) {
            const uint8_t* const four[4] = {SourceRow(a), SourceRow(a + 1), SourceRow(a + 2), SourceRow(a + 3)};
            AverageFourByFour(four, n_, out_.data());
        } else {
            if (rows != inverseRows_) {
                for (int32_t w = 1; w <= cols.widest; ++w) inverse_[w] = InverseOf(static_cast<uint64_t>(w) * rows);
                inverseRows_ = rows;
            }
            const size_t bytes = static_cast<size_t>(cols.span) * 3;
            // 257 rows of 255 fit sixteen bits.
            if (rows <= 257) {
                acc16_.assign(bytes, 0);
                for (int64_t sy = a; sy < b; ++sy) AddRow(acc16_.data(), SourceRow(sy), bytes);
                AverageBoxes(acc16_.data(), cols, inverse_.data(), out_.data());
            } else {
                acc32_.assign(bytes, 0);
                for (int64_t sy = a; sy < b; ++sy) AddRow(acc32_.data(), SourceRow(sy), bytes);
                AverageBoxes(acc32_.data(), cols, inverse_.data(), out_.data());
            }
        }
        return out_.data();
    }

    // The rows of a strip lie far apart in the source: the rows a few target rows ahead are
    // asked for while this one is worked on. Out of line, the compiler would take a function
    // that only prefetches for one without effect and drop its calls.
    __attribute__((always_inline)) void Prefetch(int64_t upTo) {
        for (; prefetched_ < upTo; ++prefetched_) {
            const uint8_t* line = p_.source.scanLine(static_cast<int>(prefetched_)) + lineStart_;
            for (size_t off = 0; off < lineBytes_; off += 64) __builtin_prefetch(line + off);
        }
    }

    const Plan& p_;
    const int32_t n_;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> decoded_;
    std::vector<uint16_t> acc16_;
    std::vector<uint32_t> acc32_;
    std::vector<uint64_t> inverse_;
    int64_t inverseRows_ = -1;
    int64_t prefetched_ = 0;  // source rows before this one have been asked for
    const size_t bitsPerPixel_, lineStart_, lineBytes_;
};

}  // namespace

void DrawScaled(Bitmap& display, const ViewWindow& window, const Bitmap& source, Rect frame,
                const Rect& clip, bool smooth, Bitmap* also) {
    frame = RectFromCorners(frame.Left, frame.Top, frame.Right, frame.Bottom);
    const int64_t tw = frame.width(), th = frame.height();
    const int64_t sw = source.width(), sh = source.height();
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0 || display.empty()) return;
    const Rect region{std::max({frame.Left, clip.Left, window.area.Left}),
                      std::max({frame.Top, clip.Top, window.area.Top}),
                      std::min({frame.Right, clip.Right, window.area.Right}),
                      std::min({frame.Bottom, clip.Bottom, window.area.Bottom})};
    if (region.width() <= 0 || region.height() <= 0) return;
    const int32_t n = region.width();
    Plan plan(source, &display, also, smooth);
    if (!plan.direct) plan.table = source.paletteTable();
    plan.cols = BoxesOf(region.Left, n, frame.Left, sw, tw, smooth);
    plan.rowFrom = region.Top - frame.Top;
    plan.sourceRows = sh;
    plan.frameRows = th;
    if (plan.cols.widest == 1 && !plan.cols.identity) {
        plan.offsets.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            plan.offsets[i] = 3 * static_cast<uint32_t>(plan.cols.first[i]);
            if (plan.cols.first[i] < plan.cols.span - 1) plan.wide = i + 1;
        }
        // Bytes that may be read from the first one: the rest of a source row, or the decoded
        // row with its spare bytes.
        const size_t readable = 3 * static_cast<size_t>(plan.direct ? sw - plan.cols.origin : plan.cols.span) +
                                (plan.direct ? 0 : kOutSpare);
        plan.shuffle = ShuffleFor(plan.offsets.data(), n, readable);
    }
    plan.regionTop = region.Top;
    plan.wrapHeight = window.wrapHeight;
    plan.displayX = ((region.Left % window.wrapWidth) + window.wrapWidth) % window.wrapWidth;
    plan.firstRun = std::min(n, window.wrapWidth - plan.displayX);

    auto band = [&plan](int first, int last) { BandDrawer(plan).Draw(first, last); };
    // Areas below a few megabytes of source, such as the strips of a scroll or a drag step,
    // are not worth waking the workers for: on a busy machine waiting for them costs more.
    const int64_t work = static_cast<int64_t>(plan.cols.span) * (region.height() * sh / th + 1);
    if (work < (int64_t{1} << 20))
        band(0, region.height());
    else
        ForEachBand(region.height(), 16, band);
}
