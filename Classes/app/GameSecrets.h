// The XXTEA key and sign of the game's encrypted content, taken from the build settings
// (one place for every reader). Constant data; any thread.
#pragma once

#include <string>

namespace game {
inline const std::string& xxteaKey() {
    static const std::string key(VALDOR_XXTEA_KEY);
    return key;
}
inline const std::string& xxteaSign() {
    static const std::string sign(VALDOR_XXTEA_SIGN);
    return sign;
}
}  // namespace game
