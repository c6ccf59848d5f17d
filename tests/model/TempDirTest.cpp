#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/Host.h"
#include "model/PFile.h"

namespace fs = std::filesystem;

// Without the instance's folder, temporary files go to a private folder of this user, never to
// a shared folder of a known name (here a link another user planted).
TEST(DefaultTempDir, WithoutTheInstanceFolderAPrivateFolderIsUsed) {
    char tmpl[] = "/tmp/pictavo-tmpdir-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string elsewhere = root + "/elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, root + "/pictavo");
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", root.c_str(), 1);
    const std::string oldTemp = App().TempDir;
    App().TempDir.clear();

    const std::string dir = DefaultTempDir();
    EXPECT_EQ(DefaultTempDir(), dir);
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir, root + "/pictavo");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    std::string name;
    const int fd = CreateTempFile(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(fs::path(name).parent_path().string(), dir);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    App().TempDir = oldTemp;
    if (oldTmp) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(root, ec);
}
