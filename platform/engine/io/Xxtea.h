// XXTEA (corrected block TEA) and the encrypted-content convention: content that starts
// with the sign is the sign followed by the encryption of the plain bytes; anything else
// is used unchanged. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Xxtea {
public:
    // Encrypts `plain` (zero-padded to words, plus one word holding its length) with `key`
    // zero-padded to 16 bytes.
    static std::vector<uint8_t> encrypt(const uint8_t* plain, size_t length, const uint8_t* key,
                                        size_t keyLength);
    // Decrypts; false when the input is shorter than 8 bytes or its length word is out of range.
    static bool decrypt(const uint8_t* data, size_t length, const uint8_t* key, size_t keyLength,
                        std::vector<uint8_t>& plain);

    static bool hasSign(const uint8_t* data, size_t length, const std::string& sign);
    // Content convention. decodeContent: signed content is decrypted (false when rejected,
    // `out` then empty); unsigned content is copied unchanged.
    static bool decodeContent(const uint8_t* data, size_t length, const std::string& key,
                              const std::string& sign, std::vector<uint8_t>& out);
    static std::vector<uint8_t> encodeContent(const uint8_t* plain, size_t length,
                                              const std::string& key, const std::string& sign);
};

}  // namespace engine
