#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The ways one row of a scaled picture is made from its source rows, all in B,G,R bytes, three
// a pixel. `out` has kOutSpare bytes to spare after the n pixels it takes.

constexpr size_t kOutSpare = 16;

// Per target pixel, the source pixels [first, last) it covers, counted from `origin`, the first
// one the row reads; and what the boxes have in common, for the faster ways.
struct ColumnBoxes {
    int64_t origin = 0;
    int32_t span = 0;  // source pixels the row reads
    std::vector<int32_t> first, last;
    int32_t widest = 1;
    bool identity = false;  // each box one pixel, side by side: the source row as it is
    int32_t uniform = 0;    // the width of every box when all are that wide and side by side
};

// The boxes of target columns [from, from + count) of a frame starting at frameLeft, `target`
// wide, over `source` pixels. Smooth boxes cover every pixel up to the next box (at least one);
// otherwise only the first.
ColumnBoxes BoxesOf(int64_t from, int32_t count, int64_t frameLeft, int64_t source, int64_t target,
                    bool smooth);

// k * source / target for k = from, from + 1, ..., stepped without a division (from >= 0).
class Steps {
public:
    Steps(int64_t from, int64_t source, int64_t target)
        : q_(from * source / target), rem_(from * source % target), stepQ_(source / target),
          stepR_(source % target), target_(target) {}
    int64_t value() const { return q_; }
    void Next() {
        q_ += stepQ_;
        rem_ += stepR_;
        if (rem_ >= target_) rem_ -= target_, ++q_;
    }

private:
    int64_t q_, rem_;
    const int64_t stepQ_, stepR_, target_;
};

// Fixed-point reciprocal of a pixel count: (sum * inverse + 2^23) >> 24 is sum / count, rounded.
uint64_t InverseOf(uint64_t count);

// Target pixel i is the source pixel at byte offset from[i]; the first `wide` offsets have a
// source pixel after them, so four bytes may be read there.
void PickPixels(const uint8_t* row, const uint32_t* from, int32_t wide, int32_t n, uint8_t* out);

// The same as byte shuffles, where the processor has them and every 16 target bytes come from
// 16 source bytes or fewer, as when a picture is shown enlarged: target bytes [16v, 16v + 16)
// are bytes mask[v] of the 16 at window[v]. Empty otherwise.
struct PixelShuffle {
    std::vector<uint32_t> window;
    std::vector<std::array<int8_t, 16>> mask;
};
// `rowBytes` is how many bytes of the row may be read.
PixelShuffle ShuffleFor(const uint32_t* from, int32_t n, size_t rowBytes);
void ShufflePixels(const uint8_t* row, const PixelShuffle& shuffle, uint8_t* out);

// Target pixel i averages source pixels 2i and 2i + 1 of rows a and b: a picture at half size.
void AverageTwoByTwo(const uint8_t* a, const uint8_t* b, int32_t n, uint8_t* out);

// Target pixel i averages source pixels 4i to 4i + 3 of the four rows: a picture at a quarter.
void AverageFourByFour(const uint8_t* const rows[4], int32_t n, uint8_t* out);

// Sums of source rows, byte by byte, to be averaged over the boxes.
template <typename Acc>
void AddRow(Acc* acc, const uint8_t* row, size_t bytes);

// Each box's sums in acc divided by its width times `rows`: inverse[w] is InverseOf(w * rows).
template <typename Acc>
void AverageBoxes(const Acc* acc, const ColumnBoxes& boxes, const uint64_t* inverse, uint8_t* out);
