// XXTEA over little-endian 32-bit words, delta 0x9e3779b9, 6 + 52/n rounds. Any thread.
#include "engine/io/Xxtea.h"

#include <cstring>

namespace engine {

namespace {
// Encrypts and decrypts byte buffers as one block of 32-bit words, with the plain length in the
// last word. encodeContent puts the sign before the output of encrypt; decodeContent looks for
// that sign and either strips it and decrypts or copies the input. Both directions share toWords,
// keyWords and mx, so a change to one of these must suit both.
constexpr uint32_t kDelta = 0x9e3779b9u;

// y is the word after the one being changed and z the word before it, as in a ring. (p & 3) ^ e
// selects the key word: p = 5 and e = 2 give 1 ^ 2 = 3, so k[3].
inline uint32_t mx(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t* k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void encryptWords(uint32_t* v, uint32_t n, const uint32_t* k) {
    if (n < 2) return;
    // Short blocks get more rounds: 2 words take 6 + 26 = 32, 60 words take 6 + 0 = 6.
    uint32_t rounds = 6 + 52 / n, sum = 0, z = v[n - 1], y;
    do {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx(sum, y, z, p, e, k);
        }
        // The loop leaves p at n - 1, which mx needs for the last word; its next neighbour wraps
        // round to v[0], already changed in this round.
        y = v[0];
        z = v[n - 1] += mx(sum, y, z, p, e, k);
    } while (--rounds);
}

void decryptWords(uint32_t* v, uint32_t n, const uint32_t* k) {
    if (n < 2) return;
    // Starts from the sum of the last encryption round, modulo 2^32, and walks rounds and words
    // backwards, so each mx sees the neighbours that encryption saw.
    uint32_t rounds = 6 + 52 / n, sum = rounds * kDelta, y = v[0], z;
    do {
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mx(sum, y, z, p, e, k);
        }
        z = v[n - 1];
        y = v[0] -= mx(sum, y, z, p, e, k);
        sum -= kDelta;
    } while (--rounds);
}

std::vector<uint32_t> toWords(const uint8_t* data, size_t length) {
    std::vector<uint32_t> words((length + 3) / 4, 0);
    // Bytes 01 02 03 04 05 become 0x04030201 and 0x00000005.
    for (size_t i = 0; i < length; ++i) words[i >> 2] |= static_cast<uint32_t>(data[i]) << ((i & 3) * 8);
    return words;
}

void keyWords(const uint8_t* key, size_t keyLength, uint32_t out[4]) {
    uint8_t padded[16] = {0};
    // Key bytes past the sixteenth are ignored.
    if (key && keyLength) memcpy(padded, key, keyLength < 16 ? keyLength : 16);
    for (int i = 0; i < 4; ++i)
        out[i] = padded[i * 4] | (padded[i * 4 + 1] << 8) | (padded[i * 4 + 2] << 16) |
                 (static_cast<uint32_t>(padded[i * 4 + 3]) << 24);
}
}  // namespace

std::vector<uint8_t> Xxtea::encrypt(const uint8_t* plain, size_t length, const uint8_t* key,
                                    size_t keyLength) {
    std::vector<uint32_t> v = toWords(plain, length);
    // The cipher needs two words: empty content gets one zero word before its length.
    if (v.empty()) v.push_back(0);
    // decrypt finds the end of the content from this word, so the length must fit in 32 bits. Five
    // bytes make 2 + 1 words, 12 bytes of output.
    v.push_back(static_cast<uint32_t>(length));
    uint32_t k[4];
    keyWords(key, keyLength, k);
    encryptWords(v.data(), static_cast<uint32_t>(v.size()), k);
    std::vector<uint8_t> out(v.size() * 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(v[i >> 2] >> ((i & 3) * 8));
    return out;
}

bool Xxtea::decrypt(const uint8_t* data, size_t length, const uint8_t* key, size_t keyLength,
                    std::vector<uint8_t>& plain) {
    plain.clear();
    if (length < 8) return false;
    std::vector<uint32_t> v = toWords(data, length);
    uint32_t k[4];
    keyWords(key, keyLength, k);
    const size_t n = v.size();
    decryptWords(v.data(), static_cast<uint32_t>(n), k);
    const uint64_t m = v[n - 1];
    const uint64_t bytes = static_cast<uint64_t>(n) * 4;
    const bool emptyContent = m == 0 && n == 2;
    // The content must end within the word before the length: with n = 3, m may be 5 to 8. Empty
    // content has a whole padding word, which this range would refuse, hence its own case.
    if (!emptyContent && (m + 7 < bytes || m + 4 > bytes)) return false;
    plain.resize(static_cast<size_t>(m));
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(v[i >> 2] >> ((i & 3) * 8));
    return true;
}

bool Xxtea::hasSign(const uint8_t* data, size_t length, const std::string& sign) {
    // The size test comes first so that memcmp stays inside the data. An empty sign matches
    // nothing.
    return !sign.empty() && length >= sign.size() && memcmp(data, sign.data(), sign.size()) == 0;
}

bool Xxtea::decodeContent(const uint8_t* data, size_t length, const std::string& key,
                          const std::string& sign, std::vector<uint8_t>& out) {
    if (!hasSign(data, length, sign)) {
        // data must not point into out, as a vector can not be assigned from its own elements.
        out.assign(data, data + length);
        return true;
    }
    return decrypt(data + sign.size(), length - sign.size(),
                   reinterpret_cast<const uint8_t*>(key.data()), key.size(), out);
}

std::vector<uint8_t> Xxtea::encodeContent(const uint8_t* plain, size_t length,
                                          const std::string& key, const std::string& sign) {
    std::vector<uint8_t> out(sign.begin(), sign.end());
    std::vector<uint8_t> body =
        encrypt(plain, length, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace engine
