// The public keys that may sign updates: "update_pubkey" of the profile, Ed25519 keys in
// hex, several separated by commas so that a key can be rotated. A plain value read on
// the main thread; checking a signature touches nothing shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class UpdateKeys {
public:
    // The keys of the profile's "update_pubkey" as it is now.
    static UpdateKeys fromProfile();
    explicit UpdateKeys(const std::string& list);

    // The profile names a key, usable or not: updates must then be signed.
    bool configured() const { return m_configured; }
    // Every listed key is an Ed25519 public key; with one that is not, nothing verifies.
    bool usable() const { return m_usable; }
    // `signature` (base64, surrounding white space ignored) signs the bytes by one of the keys.
    bool verify(const uint8_t* data, size_t size, const std::string& signature) const;
    // `signature` is one of the keys' over the statement that vouches for a script archive
    // of these bytes, the form the packer signs (archiveStatement).
    bool verifyArchive(const uint8_t* data, size_t size, const std::string& signature) const;
    // What the packer signs for a script archive: a fixed tag and the archive's SHA-256, so
    // that no signature of a package or a version file passes for one of an archive.
    static std::string archiveStatement(const uint8_t* data, size_t size);
    // The SHA-256 of the bytes in lower-case hex.
    static std::string sha256Hex(const uint8_t* data, size_t size);

private:
    std::vector<std::array<unsigned char, 32>> m_keys;
    bool m_configured = false;
    bool m_usable = false;
};
