/*
 * Converts 8-bit B,G,R pixels between two colour profiles through a Little CMS transform, and
 * keeps the last few transforms in a process-wide list under a mutex so they can be reused. The
 * constructor looks the pair up in that list. If it is not there, it opens both profiles, builds
 * the transform and appends it. ConvertBgr runs the transform in chunks, and ConvertBitmap sends
 * palettes, 24-bit rows and 32-bit rows through ConvertBgr. ProfileReadyForSrgb only fills the
 * list, while ToSrgb converts a copy of a bitmap.
 */
#include "formats/colour_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "formats/colour_library.h"

namespace {

// The last transforms made: photos from one camera share a profile, and a screen keeps its own,
// so opening the next one need not make the same transform again.
struct MadeTransforms {
    struct Entry {
        ColourProfile from, to;
        std::shared_ptr<void> transform;
    };
    std::mutex mutex;
    std::deque<Entry> entries;
};

MadeTransforms& Made() {
    static MadeTransforms* made = new MadeTransforms;  // never destroyed: bitmaps may outlive it
    return *made;
}

}  // namespace

ColourTransform::ColourTransform(const ColourProfile& from, const ColourProfile& to) {
    // Equal profiles leave transform_ empty, which Identity() reports and ConvertBgr treats as a
    // plain copy.
    if (from == to) return;
    MadeTransforms& made = Made();
    {
        std::lock_guard lock(made.mutex);
        for (const MadeTransforms::Entry& e : made.entries)
            if (e.from == from && e.to == to) {
                // The found transform is shared through the shared_ptr, not rebuilt.
                transform_ = e.transform;
                return;
            }
    }
    const auto open = [](const ColourProfile& p) {
        return p.IsSrgb() ? OpenSrgbProfile() : OpenRgbProfile(p.Icc().data(), p.Icc().size());
    };
    const ProfileHandle source = open(from), target = open(to);
    // A profile that cannot be opened gives the identity rather than an error.
    if (!source || !target) return;
    // No cache: the one-pixel cache would make the transform unsafe to share between threads.
    void* t = cmsCreateTransformTHR(QuietColourContext(), source.get(), TYPE_BGR_8, target.get(),
                                    TYPE_BGR_8, IntentFor(source.get()),
                                    cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (!t) return;
    transform_ = std::shared_ptr<void>(t, cmsDeleteTransform);
    // The lock is not held while the transform is built, so two threads asking for the same pair
    // may each build and append one.
    std::lock_guard lock(made.mutex);
    made.entries.push_back({from, to, transform_});
    // At most four entries are kept. A dropped transform stays alive while any ColourTransform
    // still holds it.
    if (made.entries.size() > 4) made.entries.pop_front();
}

void ColourTransform::ConvertBgr(const uint8_t* in, uint8_t* out, size_t pixels) const {
    if (!transform_) {
        if (in != out) std::copy(in, in + 3 * pixels, out);
        return;
    }
    // 40,000,000 pixels become calls of 16,777,216, 16,777,216 and 6,445,568 pixels.
    constexpr size_t kChunk = size_t{1} << 24;  // the library counts pixels in 32 bits
    for (size_t done = 0; done < pixels; done += kChunk) {
        const size_t n = std::min(kChunk, pixels - done);
        cmsDoTransform(transform_.get(), in + 3 * done, out + 3 * done,
                       static_cast<cmsUInt32Number>(n));
    }
}

void ColourTransform::ConvertBitmap(Bitmap& bitmap) const {
    if (!transform_ || bitmap.empty()) return;
    if (IsIndexed(bitmap.format())) {
        std::vector<RgbQuad> palette = bitmap.palette();
        for (RgbQuad& q : palette) {
            uint8_t bgr[3] = {q.blue, q.green, q.red};
            ConvertBgr(bgr, bgr, 1);
            q = RgbQuad{bgr[0], bgr[1], bgr[2], q.reserved};
        }
        bitmap.setPalette(std::move(palette));
        return;
    }
    // Widened first so each row holds packed B,G,R triples.
    if (bitmap.format() == pf15bit || bitmap.format() == pf16bit) bitmap.setPixelFormat(pf24bit);
    const auto width = static_cast<size_t>(bitmap.width());
    if (bitmap.format() == pf24bit) {
        for (int y = 0; y < bitmap.height(); ++y)
            ConvertBgr(bitmap.scanLine(y), bitmap.scanLine(y), width);
        return;
    }
    // Other formats are taken as four bytes a pixel. The first three bytes are gathered, converted
    // and put back, and the fourth byte is left as it was.
    std::vector<uint8_t> bgr(3 * width);
    for (int y = 0; y < bitmap.height(); ++y) {
        uint8_t* row = bitmap.scanLine(y);
        for (size_t x = 0; x < width; ++x) std::copy(row + 4 * x, row + 4 * x + 3, &bgr[3 * x]);
        ConvertBgr(bgr.data(), bgr.data(), width);
        for (size_t x = 0; x < width; ++x) std::copy(&bgr[3 * x], &bgr[3 * x] + 3, row + 4 * x);
    }
}

ColourProfile ProfileReadyForSrgb(const std::vector<uint8_t>& icc) {
    ColourProfile profile = ColourProfile::FromIcc(icc);
    // The temporary is discarded. Its entry in the list stays, so a later transform from this
    // profile finds it.
    if (!profile.IsSrgb()) ColourTransform(profile, ColourProfile());
    return profile;
}

Bitmap ToSrgb(const Bitmap& bitmap, const ColourProfile& profile) {
    Bitmap out = bitmap;
    if (!profile.IsSrgb()) ColourTransform(profile, ColourProfile()).ConvertBitmap(out);
    return out;
}
