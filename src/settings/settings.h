/*
 * Stored settings as one plain struct, its member initialisers giving the defaults and its fields
 * grouped by the section comments. The global settings is the instance the program shares. The
 * load and save functions take the store keys explicitly, and SaveSettings also takes the common
 * key and the program path.
 */
#pragma once

#include <cstdint>
#include <string>

#include "settings/color_names.h"

// Every stored setting, named by its key. Read once at start-up, written back at shut-down.
struct Settings {
    // option
    int32_t pos = 0;
    bool flag_use_hint1 = true;
    bool flag_use_hins1 = true;
    int32_t val_usespi = 1;
    // ClampWindowPlacement caps this at 10000 (20000 becomes 10000) and leaves negative values
    // such as -5 as they are.
    int32_t val_titlewait = 1000;
    int32_t val_whraito = 0;
    bool flag_irfrp = false;
    int32_t val_fldmode = 0;
    TColor val_rcolor = clWhite;
    int32_t val_nsizex = 640;
    int32_t val_nsizey = 480;
    int32_t jpeg_CQuality = 100;
    bool jpeg_Grayscale = false;
    bool jpeg_PEncoding = true;
    // main
    int32_t top = 0;
    int32_t left = 0;
    int32_t width = 400;
    int32_t height = 300;
    // sta
    std::string val_lastdatadir;
    // bar
    int32_t tb1_posx = -1;
    int32_t tb1_posy = -1;
    int32_t tb2_posx = -1;
    int32_t tb2_posy = -1;
    int32_t tb3_posx = -1;
    int32_t tb3_posy = -1;
};

// The program's settings.
extern Settings settings;

void LoadSettings(Settings& s, const std::string& settingsKey);
void SaveOptionSettings(const Settings& s, const std::string& settingsKey);
void SaveSettings(const Settings& s, const std::string& settingsKey, const std::string& commonKey,
                  const std::string& programPath);
