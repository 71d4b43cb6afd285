#pragma once

#include "support/host.h"

// Puts a launcher for the program on the user's desktop and says whether it worked.
void CreateDesktopShortcut(Host& host);
