// An answer from the plug-in process, which may say anything: the first byte picks the kind of
// answer the program was waiting for, the rest is the message. Decoding either gives a value
// within the agreed bounds or raises EPluginMessage.
#include <cstdint>
#include <cstdlib>

#include "plugins/plugin_messages.h"

using namespace spimsg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Reader r(data + 1, size - 1);
    try {
        switch (data[0] % 5) {
            case 0: {
                const LoadResult m = DecodeLoadResult(r);
                if (2 + 2 * m.filters.size() > kMaxInfoStrings) std::abort();
                for (const auto& [mask, description] : m.filters)
                    if (mask.size() > kMaxInfoText || description.size() > kMaxInfoText) std::abort();
                break;
            }
            case 1:
                if (DecodeInfoResult(r).text.size() > kMaxInfoText) std::abort();
                break;
            case 2:
                if (DecodePictureInfoResult(r).text.size() > kMaxPictureText) std::abort();
                break;
            case 3:
                DecodeProgress(r);
                break;
            case 4:
                if (DecodePictureResult(r).info.size() > kMaxBitmapInfo) std::abort();
                break;
        }
    } catch (const EPluginMessage&) {
    }
    return 0;
}
