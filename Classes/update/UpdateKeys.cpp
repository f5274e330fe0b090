// Parsing the key list and checking detached Ed25519 signatures with libsodium. Any
// thread; no state beyond the value itself.
#include "update/UpdateKeys.h"

#include <sodium.h>

#include "app/CGameConfig.h"

namespace {

// Turns a comma-separated list into 32-byte public keys once, at construction, and afterwards only
// answers whether a signature fits one of them. The list is all or nothing: one bad entry empties
// it, so verify refuses everything while configured() still reports that a list was given.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

UpdateKeys UpdateKeys::fromProfile() { return UpdateKeys(CGameConfig::getInstance()->GetString("update_pubkey", "")); }

UpdateKeys::UpdateKeys(const std::string& list) {
    m_configured = !trimmed(list).empty();
    if (!m_configured || sodium_init() < 0) return;
    m_usable = true;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string hex = trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
        size_t written = 0;
        if (hex.empty() || sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &written, nullptr) != 0 ||
            written != key.size())
            m_usable = false;
        else
            m_keys.push_back(key);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!m_usable) m_keys.clear();
}

bool UpdateKeys::verify(const uint8_t* data, size_t size, const std::string& signature) const {
    if (!m_usable) return false;
    const std::string text = trimmed(signature);
    unsigned char bin[crypto_sign_BYTES];
    size_t length = 0;
    if (text.empty() || sodium_base642bin(bin, sizeof bin, text.data(), text.size(), nullptr, &length, nullptr,
                                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != sizeof bin)
        return false;
    for (const auto& key : m_keys)
        if (crypto_sign_verify_detached(bin, data, size, key.data()) == 0) return true;
    return false;
}

std::string UpdateKeys::sha256Hex(const uint8_t* data, size_t size) {
    if (sodium_init() < 0) return std::string();  // matches no digest
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, data, size);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string UpdateKeys::archiveStatement(const uint8_t* data, size_t size) {
    return "valdor-archive 1\n" + sha256Hex(data, size) + "\n";
}

bool UpdateKeys::verifyArchive(const uint8_t* data, size_t size, const std::string& signature) const {
    if (!m_usable) return false;
    const std::string statement = archiveStatement(data, size);
    return verify(reinterpret_cast<const uint8_t*>(statement.data()), statement.size(), signature);
}
