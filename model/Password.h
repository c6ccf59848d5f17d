// Password slots: a salted, slow hash (PBKDF2-HMAC-SHA256) that fits the slot a file format
// gives. The stored form starts with the byte 0xFF, which no clear-text (CP932) password
// starts with, so older slots holding clear text are still recognised and accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int PasswordIterations = 100000;

// Fills slot (slotSize >= 19 bytes) with the hash form of password: mark, format, salt and hash
// in all bytes but the last, which stays 0 (readers of the slot's NUL-terminated text stop
// there). An empty password clears the slot to zeros.
void MakePasswordSlot(const std::string& password, uint8_t* slot, size_t slotSize);
bool PasswordSlotIsEmpty(const uint8_t* slot, size_t slotSize);
bool PasswordSlotIsHash(const uint8_t* slot, size_t slotSize);
// Checks a typed password (UTF-8) against the slot: the hash form (also the older one that
// filled the whole slot), or NUL-terminated clear text (CP932) of older files. An empty slot
// accepts only the empty password.
bool CheckPasswordSlot(const std::string& typed, const uint8_t* slot, size_t slotSize);
