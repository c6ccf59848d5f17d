#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "model/Sha256.h"

namespace {

std::string OpenSslHex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr), 1);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < len; ++i) {
        text += hex[md[i] >> 4];
        text += hex[md[i] & 15];
    }
    return text;
}

} // namespace

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length around the one- and two-block tails and several whole blocks, with bytes of every
// value (the lock file names of running instances must not change).
TEST(Sha256, MatchesOpenSslAcrossBlockEdges) {
    for (size_t n = 0; n <= 300; ++n) {
        std::string bytes;
        for (size_t i = 0; i < n; ++i) bytes += char((i * 131 + n) & 0xFF);
        ASSERT_EQ(Sha256Hex(bytes), OpenSslHex(bytes)) << n << " bytes";
    }
}
