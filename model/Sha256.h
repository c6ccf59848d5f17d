// Sha256: the SHA-256 digest of a byte string, for names made from hashes (lock files) that are
// needed at start, before anything loads the cryptography library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

std::array<uint8_t, 32> Sha256(const void* data, size_t size);
// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);
