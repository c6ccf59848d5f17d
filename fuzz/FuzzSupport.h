// What the fuzz targets that need the window system or files share: one offscreen application
// for the process, fontconfig's caches kept out of the leak report, and the input written to a
// file of the process's own for readers that take a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QPixmapCache>

#include "model/Host.h"

// Fontconfig's caches, filled by Qt's font database, live until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

inline void FuzzApp() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
    }
}

// The end of a run: what Qt keeps from one call to the next without an event loop (pixmaps of
// icons made afresh each run, objects waiting for their deferred delete) is dropped, so that a
// run frees what it allocated. A run that keeps allocations makes the fuzzer run it again and
// scan the whole heap for leaks, which costs far more than the run.
inline void FuzzSettle() {
    static const bool noCache = (QPixmapCache::setCacheLimit(0), true);
    (void)noCache;
    QPixmapCache::clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A private folder of the process, removed with everything in it when the process ends; the
// containers it opens keep their temporary files in its "tmp".
inline const std::string& FuzzFolder() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pictavo-fuzz-XXXXXX").string();
        const char* made = mkdtemp(tmpl.data());
        std::string d = made ? made : std::filesystem::temp_directory_path().string();
        App().TempDir = d + "/tmp";
        static std::string removeAtExit = d;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return dir;
}

// The bytes as the file "<folder of this process>/input<ext>"; the same path for every input.
inline std::string FuzzFile(const uint8_t* data, size_t size, const std::string& ext) {
    // Removed with everything in it when the process ends.
    struct TFolder {
        std::filesystem::path Path;
        TFolder() {
            Path = std::filesystem::temp_directory_path() / ("pictavo-fuzz-" + std::to_string(getpid()));
            std::filesystem::create_directories(Path);
        }
        ~TFolder() {
            std::error_code ec;
            std::filesystem::remove_all(Path, ec);
        }
    };
    static const TFolder folder;
    const std::string path = (folder.Path / ("input" + ext)).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}
