// Golden images of the part tests: a raster compared pixel for pixel with a PNG kept beside the
// tests, or written there when PICTAVO_WRITE_GOLDEN is set (pictures made on this machine, with
// the fonts the setup script installs).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>

#include "model/Image.h"

// folder: below tests/, e.g. "parts/figure/golden".
inline void ExpectGolden(const TImg& img, const std::string& folder, const std::string& name) {
    const std::string path =
        (std::filesystem::path(PICTAVO_TEST_DATA).parent_path() / folder / (name + ".png")).string();
    QImage q(img.Width, img.Height, QImage::Format_ARGB32);
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x)
            q.setPixel(x, y, img.At(x, y));
    if (std::getenv("PICTAVO_WRITE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(q.save(QString::fromStdString(path), "PNG")) << path;
        return;
    }
    QImage g(QString::fromStdString(path));
    ASSERT_FALSE(g.isNull()) << "missing " << path;
    g = g.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(g.width(), img.Width);
    ASSERT_EQ(g.height(), img.Height);
    int differ = 0;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x)
            differ += uint32_t(g.pixel(x, y)) != img.At(x, y);
    EXPECT_EQ(differ, 0) << name;
}
