/*
 * Puts text and then an empty mime object on the clipboard and expects ClipboardHasData to say
 * yes, then no.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "shell/Clipboard.h"

TEST(Clipboard, HasDataSeesText) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText("x");
    EXPECT_TRUE(ClipboardHasData());
    // The clipboard takes ownership of the new object, so nothing deletes it here.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    EXPECT_FALSE(ClipboardHasData());
}
