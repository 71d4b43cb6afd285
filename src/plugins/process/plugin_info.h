#pragma once

// What a plug-in says of itself through GetPluginInfo, read the same way by the probe and the
// plug-in process: into the buffer the program allows, with a guard behind it.

#include <string>

#include "plugins/plugin_messages.h"
#include "plugins/susie_api.h"

// One text; overrun is set (and the text is not to be trusted) when the plug-in wrote past the
// buffer it was given.
int ReadPluginInfo(SpiGetPluginInfoFn info, int infoNo, std::string& text, bool& overrun);

// The version, the name and the mask and description pairs, as many as the program takes;
// false when the plug-in wrote past a buffer.
bool ReadAllPluginInfo(SpiGetPluginInfoFn info, spimsg::LoadResult& result);
