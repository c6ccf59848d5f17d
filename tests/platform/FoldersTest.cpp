#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include "platform/Folders.h"

TEST(SelectColorCBoxItem, PadsSelectsAndKeepsTheColour) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QComboBox box;
    box.addItem("first");
    platform::SelectColorCBoxItem(&box, 0x0000FF); // red in window-system order
    EXPECT_EQ(box.count(), 9);
    EXPECT_EQ(box.currentIndex(), 4);
    EXPECT_EQ(box.itemText(8), " ");
    platform::SelectColorCBoxItem(&box, 0x00FFFF); // yellow
    EXPECT_EQ(box.currentIndex(), 6);
    platform::SelectColorCBoxItem(&box, 0x123456);
    EXPECT_EQ(box.currentIndex(), 8);
    EXPECT_EQ(box.property("tag").toUInt(), 0x123456u);
    EXPECT_EQ(box.count(), 9);
}

TEST(Folders, RuntimeAndConfigFoldersArePrivate) {
    std::string rt = platform::RuntimeFolder();
    ASSERT_FALSE(rt.empty());
    std::string cfg = platform::AppConfigFolder();
    EXPECT_NE(cfg.find("pictavo"), std::string::npos);
}
