// One field of a separated text list, and the lenient number reading used for the app's
// revision file. Plain value type; no state beyond the field text; any thread.
#pragma once

#include <cstdint>
#include <string>

class CValue {
public:
    // Keeps field `index` (0-based) of `text` split at `separator`; "" past the last field.
    // One pair of surrounding double quotes is dropped from a field longer than 2 characters.
    CValue(const std::string& text, int index, char separator);

    const std::string& text() const { return m_text; }

    // The field as a number: "0x"/"0X" gives 0; digits accumulate in 32 bits (wrapping);
    // before the first non-zero digit '-' negates and blanks are skipped; anything else stops.
    template <class T>
    T _String2Value() const {
        return static_cast<T>(parse(m_text));
    }

    static uint32_t parse(const std::string& text);

private:
    std::string m_text;
};
