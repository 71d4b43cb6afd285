// The desktop entry offers the program for exactly the pictures it opens: the built-in formats
// and those of the plug-ins it ships, as it loads them (GIF refused).
#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../temp_dir.h"
#include "formats/picture_formats.h"
#include "plugins/spis.h"

namespace {

std::set<std::string> DesktopEntryMimeTypes() {
    std::ifstream in(VORNIX_BINARY_DIR "/desktop/" VORNIX_APP_ID ".desktop");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MimeType=", 0) != 0) continue;
        std::set<std::string> types;
        std::istringstream list(line.substr(9));
        for (std::string type; std::getline(list, type, ';');)
            if (!type.empty()) types.insert(type);
        return types;
    }
    return {};
}

// The extensions whose files the program reads into a picture: icons and metafiles are offered
// by the open dialog but never open, so they do not count.
std::set<std::string> OpenedExtensions(const PictureFormatRegistry& registry) {
    TempDir dir;
    std::set<std::string> opened;
    for (const PictureFormat& format : registry.Entries()) {
        const std::string path = dir.file("empty." + format.extension);
        std::ofstream(path).flush();
        try {
            if (!format.reader(path).assignable) continue;
        } catch (const std::exception&) {
            // An empty file is a damaged picture of a kind that does open.
        }
        opened.insert(format.extension);
    }
    return opened;
}

}  // namespace

TEST(DesktopEntry, MimeTypesAreExactlyTheFormatsTheProgramOpens) {
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.Probe.program.clear();  // our own plug-ins: no trial run needed
    spis.OnPictureRegister = [](TSPIs&, TInSPI&, const std::string& extension, const std::string&,
                                TGraphicClass& graphicClass) {
        if (!AcceptPluginFormat(extension)) graphicClass = nullptr;
    };
    spis.Search(VORNIX_RUNTIME_DIR "/*.spi");
    ASSERT_GE(spis.Count(), 3) << "the shipped plug-ins were not found";

    const std::set<std::string> listed = DesktopEntryMimeTypes();
    ASSERT_FALSE(listed.empty());
    const std::set<std::string> opened = OpenedExtensions(registry);
    ASSERT_TRUE(opened.count("png") && opened.count("bmp") && !opened.count("gif"));

    const QMimeDatabase db;
    for (const std::string& ext : opened) {
        const QMimeType type =
            db.mimeTypeForFile(QString::fromStdString("x." + ext), QMimeDatabase::MatchExtension);
        EXPECT_TRUE(listed.count(type.name().toStdString()))
            << "." << ext << " opens but " << type.name().toStdString() << " is not listed";
    }
    for (const std::string& name : listed) {
        const QMimeType type = db.mimeTypeForName(QString::fromStdString(name));
        ASSERT_TRUE(type.isValid()) << name;
        EXPECT_EQ(type.name().toStdString(), name) << "listed by an alias";
        bool opens = false;
        for (const QString& suffix : type.suffixes())
            opens |= opened.count(suffix.toStdString()) > 0;
        EXPECT_TRUE(opens) << name << " is listed but none of its files opens";
    }
}
