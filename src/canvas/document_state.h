#pragma once

#include <string>

#include "formats/colour_profile.h"
#include "formats/photo_metadata.h"

// What the main window knows of its document besides the pixels.
struct DocumentState {
    bool pictureLoaded = false;
    bool modified = false;
    bool saved = false;  // a save succeeded during this run
    std::string fileName;
    std::string startupFileName;
    ColourProfile profile;  // what the document's pixel values mean; kept through every edit
    PhotoMetadata metadata;  // what the opened file carried; none for a new picture
};
