#include "model/Password.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

#include "model/StreamText.h"

namespace {
constexpr uint8_t HashMark = 0xFF;
constexpr uint8_t HashFormat = 0x01;   // PBKDF2-HMAC-SHA256, PasswordIterations rounds
// Layout: mark, format, salt, hash; the salt takes about half of the remaining bytes.
size_t SaltLen(size_t slotSize) { return (slotSize - 2) / 2 > 16 ? 16 : (slotSize - 2) / 2; }

bool Derive(const std::string& password, const uint8_t* salt, size_t saltLen, uint8_t* out, size_t outLen) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltLen),
                             PasswordIterations, EVP_sha256(), static_cast<int>(outLen), out) == 1;
}
} // namespace

void MakePasswordSlot(const std::string& password, uint8_t* slot, size_t slotSize) {
    std::memset(slot, 0, slotSize);
    if (password.empty() || slotSize < 18) return;
    size_t saltLen = SaltLen(slotSize);
    slot[0] = HashMark;
    slot[1] = HashFormat;
    if (RAND_bytes(slot + 2, static_cast<int>(saltLen)) != 1) {
        // No random source: fall back to a salt that still differs between calls.
        static uint64_t counter = 0;
        uint64_t v = reinterpret_cast<uintptr_t>(slot) ^ (++counter * 0x9E3779B97F4A7C15ull);
        for (size_t i = 0; i < saltLen; ++i) slot[2 + i] = static_cast<uint8_t>(v >> (8 * (i % 8)));
    }
    if (!Derive(password, slot + 2, saltLen, slot + 2 + saltLen, slotSize - 2 - saltLen))
        std::memset(slot, 0, slotSize);
}

bool PasswordSlotIsEmpty(const uint8_t* slot, size_t slotSize) { return slotSize == 0 || slot[0] == 0; }

bool PasswordSlotIsHash(const uint8_t* slot, size_t slotSize) {
    return slotSize >= 18 && slot[0] == HashMark && slot[1] == HashFormat;
}

bool CheckPasswordSlot(const std::string& typed, const uint8_t* slot, size_t slotSize) {
    if (PasswordSlotIsEmpty(slot, slotSize)) return typed.empty();
    if (PasswordSlotIsHash(slot, slotSize)) {
        size_t saltLen = SaltLen(slotSize);
        std::vector<uint8_t> h(slotSize - 2 - saltLen);
        if (!Derive(typed, slot + 2, saltLen, h.data(), h.size())) return false;
        return CRYPTO_memcmp(h.data(), slot + 2 + saltLen, h.size()) == 0;
    }
    // Clear text of an older file: NUL-terminated CP932 text.
    size_t n = 0;
    while (n < slotSize && slot[n]) ++n;
    std::string stored(reinterpret_cast<const char*>(slot), n);
    std::string typedAnsi;
    Utf8ToCp932(typed, typedAnsi);
    return typedAnsi.size() == stored.size() && CRYPTO_memcmp(typedAnsi.data(), stored.data(), n) == 0;
}
