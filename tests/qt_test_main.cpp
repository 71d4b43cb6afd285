// Test main for programs that need a QApplication. The platform comes from QT_QPA_PLATFORM
// (offscreen in scripts/test) unless the program fixes it (VORNIX_QPA_PLATFORM).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VORNIX_QPA_PLATFORM
    setenv("QT_QPA_PLATFORM", VORNIX_QPA_PLATFORM, 1);
#endif
    // Listing the tests needs no screen.
    std::unique_ptr<QApplication> app;
    if (!GTEST_FLAG_GET(list_tests)) app = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
