// Writes a photo-like picture of the given size as a 24-bit BMP or a JPEG (by the extension), for
// the scripts that measure the real program on big pictures.
//   picture_file WxH OUT.bmp|OUT.jpg
#include <cstdio>
#include <exception>
#include <string>

#include "photo_picture.h"
#include "formats/bmp_codec.h"
#include "formats/jpeg_codec.h"

int main(int argc, char** argv) {
    int w = 0, h = 0;
    if (argc != 3 || std::sscanf(argv[1], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "usage: %s WxH OUT.bmp|OUT.jpg\n", argv[0]);
        return 2;
    }
    const std::string out = argv[2];
    try {
        const Bitmap picture = PhotoLikePicture(w, h, 64, 64, 128);
        if (out.size() > 4 && out.compare(out.size() - 4, 4, ".jpg") == 0)
            WriteJpegFile(picture, out, 90, false, false);
        else
            WriteBmpFile(picture, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
