#pragma once

#include <string>

// What the main window knows of its document besides the pixels.
struct DocumentState {
    bool pictureLoaded = false;
    bool modified = false;
    bool saved = false;  // a save succeeded during this run
    std::string fileName;
    std::string startupFileName;
};
