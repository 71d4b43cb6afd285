/*
 * Loads and saves the program's Settings through AMIni1. Each read falls back to the value of a
 * default-constructed Settings, so a missing or unparsable key keeps its default. Options live in
 * section "option", window geometry in "main", toolbar positions in "bar" and the last data folder
 * in "sta". SaveSettings writes and flushes the options, then the rest, then the program path
 * under a separate common key.
 */
#include "settings/settings.h"

#include "settings/ami_ini.h"

Settings settings;

void LoadSettings(Settings& s, const std::string& settingsKey) {
    {
        const Settings d;
        AMIni1 ini(settingsKey);
        const std::string o = "option";
        s.pos = ini.ReadInteger(o, "pos", d.pos);
        s.flag_use_hint1 = ini.ReadBool(o, "flag_use_hint1", d.flag_use_hint1);
        s.flag_use_hins1 = ini.ReadBool(o, "flag_use_hins1", d.flag_use_hins1);
        s.val_usespi = ini.ReadInteger(o, "val_usespi", d.val_usespi);
        s.val_titlewait = ini.ReadInteger(o, "val_titlewait", d.val_titlewait);
        s.val_whraito = ini.ReadInteger(o, "val_whraito", d.val_whraito);
        s.flag_irfrp = ini.ReadBool(o, "flag_irfrp", d.flag_irfrp);
        s.val_fldmode = ini.ReadInteger(o, "val_fldmode", d.val_fldmode);
        // The colour may be stored as a name or as a number.
        s.val_rcolor = ini.ReadColor(o, "val_rcolor", d.val_rcolor);
        s.val_nsizex = ini.ReadInteger(o, "val_nsizex", d.val_nsizex);
        s.val_nsizey = ini.ReadInteger(o, "val_nsizey", d.val_nsizey);
        s.jpeg_CQuality = ini.ReadInteger(o, "jpeg_CQuality", d.jpeg_CQuality);
        s.jpeg_Grayscale = ini.ReadBool(o, "jpeg_Grayscale", d.jpeg_Grayscale);
        s.jpeg_PEncoding = ini.ReadBool(o, "jpeg_PEncoding", d.jpeg_PEncoding);
    }
    const Settings d;
    AMIni1 ini(settingsKey);
    s.top = ini.ReadInteger("main", "top", d.top);
    s.left = ini.ReadInteger("main", "left", d.left);
    s.width = ini.ReadInteger("main", "width", d.width);
    s.height = ini.ReadInteger("main", "height", d.height);
    s.val_lastdatadir = ini.ReadString("sta", "val_lastdatadir", d.val_lastdatadir);
    s.tb1_posx = ini.ReadInteger("bar", "tb1_posx", d.tb1_posx);
    s.tb1_posy = ini.ReadInteger("bar", "tb1_posy", d.tb1_posy);
    s.tb2_posx = ini.ReadInteger("bar", "tb2_posx", d.tb2_posx);
    s.tb2_posy = ini.ReadInteger("bar", "tb2_posy", d.tb2_posy);
    s.tb3_posx = ini.ReadInteger("bar", "tb3_posx", d.tb3_posx);
    s.tb3_posy = ini.ReadInteger("bar", "tb3_posy", d.tb3_posy);
}

void SaveOptionSettings(const Settings& s, const std::string& settingsKey) {
    AMIni1 ini(settingsKey);
    const std::string o = "option";
    ini.WriteInteger(o, "pos", s.pos);
    ini.WriteBool(o, "flag_use_hint1", s.flag_use_hint1);
    ini.WriteBool(o, "flag_use_hins1", s.flag_use_hins1);
    ini.WriteInteger(o, "val_usespi", s.val_usespi);
    ini.WriteInteger(o, "val_titlewait", s.val_titlewait);
    ini.WriteInteger(o, "val_whraito", s.val_whraito);
    ini.WriteBool(o, "flag_irfrp", s.flag_irfrp);
    ini.WriteInteger(o, "val_fldmode", s.val_fldmode);
    ini.WriteColor(o, "val_rcolor", s.val_rcolor);
    ini.WriteInteger(o, "val_nsizex", s.val_nsizex);
    ini.WriteInteger(o, "val_nsizey", s.val_nsizey);
    ini.WriteInteger(o, "jpeg_CQuality", s.jpeg_CQuality);
    ini.WriteBool(o, "jpeg_Grayscale", s.jpeg_Grayscale);
    ini.WriteBool(o, "jpeg_PEncoding", s.jpeg_PEncoding);
    // Flush raises when it cannot write. Inside SaveSettings that stops the main, bar and common
    // writes after it.
    ini.Flush();
}

void SaveSettings(const Settings& s, const std::string& settingsKey, const std::string& commonKey,
                  const std::string& programPath) {
    SaveOptionSettings(s, settingsKey);
    {
        AMIni1 ini(settingsKey);
        ini.WriteInteger("main", "top", s.top);
        ini.WriteInteger("main", "left", s.left);
        ini.WriteInteger("main", "width", s.width);
        ini.WriteInteger("main", "height", s.height);
        ini.WriteString("sta", "val_lastdatadir", s.val_lastdatadir);
        ini.WriteInteger("bar", "tb1_posx", s.tb1_posx);
        ini.WriteInteger("bar", "tb1_posy", s.tb1_posy);
        ini.WriteInteger("bar", "tb2_posx", s.tb2_posx);
        ini.WriteInteger("bar", "tb2_posy", s.tb2_posy);
        ini.WriteInteger("bar", "tb3_posx", s.tb3_posx);
        ini.WriteInteger("bar", "tb3_posy", s.tb3_posy);
        ini.Flush();
    }
    AMIni1 common(commonKey);
    // Written under a key of its own, apart from settingsKey.
    common.WriteString("path", "VORNIX", programPath);
    common.Flush();
}
