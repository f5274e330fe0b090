// Fuzz target: XXTEA content as every reader of encrypted files decodes it, and the
// round trip of the same bytes through encoding.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzTarget.h"
#include "app/GameSecrets.h"
#include "engine/io/Xxtea.h"

VALDOR_FUZZ_TARGET(xxtea) {
    const std::string& key = game::xxteaKey();
    const std::string& sign = game::xxteaSign();
    std::vector<uint8_t> out;
    engine::Xxtea::decodeContent(data, size, key, sign, out);

    std::vector<uint8_t> encoded = engine::Xxtea::encodeContent(data, size, key, sign);
    std::vector<uint8_t> decoded;
    if (!engine::Xxtea::decodeContent(encoded.data(), encoded.size(), key, sign, decoded) ||
        decoded != std::vector<uint8_t>(data, data + size)) {
        fprintf(stderr, "xxtea: %zu bytes do not survive encoding and decoding\n", size);
        abort();
    }
}
