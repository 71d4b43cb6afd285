#pragma once

#include <string>

#include "formats/colour_profile.h"

// What the main window knows of its document besides the pixels.
struct DocumentState {
    bool pictureLoaded = false;
    bool modified = false;
    bool saved = false;  // a save succeeded during this run
    std::string fileName;
    std::string startupFileName;
    ColourProfile profile;  // what the document's pixel values mean; kept through every edit
};
