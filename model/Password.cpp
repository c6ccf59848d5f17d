#include "model/Password.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

#include "model/StreamText.h"

namespace {
constexpr uint8_t HashMark = 0xFF;
// Format 1 (older builds) filled the whole slot: mark, format, salt, hash. Format 2 keeps the
// slot's last byte 0, so readers that take the slot for NUL-terminated text stop inside it.
constexpr uint8_t HashFormatFullSlot = 0x01;
constexpr uint8_t HashFormat = 0x02;   // PBKDF2-HMAC-SHA256, PasswordIterations rounds
constexpr size_t MinHashBytes = 18;    // mark, format, 8 bytes of salt, 8 of hash

// Layout over the bytes used: mark, format, salt, hash; the salt takes about half of the rest.
size_t SaltLen(size_t usedBytes) { return (usedBytes - 2) / 2 > 16 ? 16 : (usedBytes - 2) / 2; }

// The bytes a slot of this format uses, 0 for a slot that is not of a hash format.
size_t UsedBytes(const uint8_t* slot, size_t slotSize) {
    if (slotSize < 2 || slot[0] != HashMark) return 0;
    size_t used = slot[1] == HashFormat ? slotSize - 1 : slot[1] == HashFormatFullSlot ? slotSize : 0;
    return used >= MinHashBytes ? used : 0;
}

bool Derive(const std::string& password, const uint8_t* salt, size_t saltLen, uint8_t* out, size_t outLen) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltLen),
                             PasswordIterations, EVP_sha256(), static_cast<int>(outLen), out) == 1;
}
} // namespace

void MakePasswordSlot(const std::string& password, uint8_t* slot, size_t slotSize) {
    std::memset(slot, 0, slotSize);
    if (password.empty() || slotSize < MinHashBytes + 1) return;
    const size_t used = slotSize - 1;  // the last byte stays 0
    const size_t saltLen = SaltLen(used);
    slot[0] = HashMark;
    slot[1] = HashFormat;
    if (RAND_bytes(slot + 2, static_cast<int>(saltLen)) != 1) {
        // No random source: fall back to a salt that still differs between calls.
        static uint64_t counter = 0;
        uint64_t v = reinterpret_cast<uintptr_t>(slot) ^ (++counter * 0x9E3779B97F4A7C15ull);
        for (size_t i = 0; i < saltLen; ++i) slot[2 + i] = static_cast<uint8_t>(v >> (8 * (i % 8)));
    }
    if (!Derive(password, slot + 2, saltLen, slot + 2 + saltLen, used - 2 - saltLen))
        std::memset(slot, 0, slotSize);
}

bool PasswordSlotIsEmpty(const uint8_t* slot, size_t slotSize) { return slotSize == 0 || slot[0] == 0; }

bool PasswordSlotIsHash(const uint8_t* slot, size_t slotSize) { return UsedBytes(slot, slotSize) != 0; }

bool CheckPasswordSlot(const std::string& typed, const uint8_t* slot, size_t slotSize) {
    if (PasswordSlotIsEmpty(slot, slotSize)) return typed.empty();
    if (const size_t used = UsedBytes(slot, slotSize)) {
        const size_t saltLen = SaltLen(used);
        std::vector<uint8_t> h(used - 2 - saltLen);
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
