#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "model/PFile.h"
#include "model/VFile.h"
#include "shell/DocStreams.h"
#include "tests/model/StoreTestUtil.h"

namespace fs = std::filesystem;

namespace {
std::string Slurp(const fs::path& p) {
    std::string text;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}
void Put(const fs::path& p, const std::string& text) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}
class DocStreamsTest : public StoreTest {};
} // namespace

// A link planted where a predictable temporary name would be is never written through: the
// target gets the stream, the linked file keeps its content, and no temporary file remains.
TEST_F(DocStreamsTest, ReplacingNeverWritesThroughAPlantedLink) {
    const fs::path doc = fs::path(Dir) / "doc.jpeg";
    const fs::path victim = fs::path(Dir) / "victim.txt";
    Put(doc, "old document");
    ::chmod(doc.c_str(), 0640);
    Put(victim, "precious");
    fs::create_symlink(victim, doc.string() + ".new~");
    TPFile f("");
    {
        TVFile v(f, ":carried");
        v.Write("new content", 11);
    }
    ASSERT_TRUE(ExportStreamReplacing(&f, ":carried", doc.string()));
    EXPECT_EQ(Slurp(doc), "new content");
    EXPECT_EQ(Slurp(victim), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat(doc.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    for (const auto& e : fs::directory_iterator(Dir))
        EXPECT_NE(e.path().filename().string().rfind(".doc.jpeg", 0), 0u) << e.path();
    EXPECT_TRUE(fs::is_symlink(doc.string() + ".new~"));
    TVFile again(f, ":carried");
    EXPECT_EQ(again.Size(), 0);   // the stream was handed over
}

// A folder that cannot take the new file leaves the target untouched.
TEST_F(DocStreamsTest, ReplacingInAMissingFolderFailsAndChangesNothing) {
    TPFile f("");
    {
        TVFile v(f, ":carried");
        v.Write("x", 1);
    }
    EXPECT_FALSE(ExportStreamReplacing(&f, ":carried", Dir + "/no/such/doc.jpeg"));
    TVFile again(f, ":carried");
    EXPECT_EQ(again.Size(), 1);
}
