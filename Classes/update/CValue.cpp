// Field selection and number reading for the app's revision file. Any thread.
#include "update/CValue.h"

CValue::CValue(const std::string& text, int index, char separator) {
    if (index < 0) return;
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t next = text.find(separator, start);
        if (next == std::string::npos) return;  // fewer fields than asked for
        // After a trailing separator start equals text.size(), which find and substr both accept:
        // "a," with index 1 yields an empty field and no exception.
        start = next + 1;
    }
    size_t end = text.find(separator, start);
    m_text = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (m_text.size() > 2 && m_text.front() == '"' && m_text.back() == '"')
        m_text = m_text.substr(1, m_text.size() - 2);
}

uint32_t CValue::parse(const std::string& text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return 0;
    uint32_t value = 0;
    bool negative = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10u + static_cast<uint32_t>(c - '0');
        } else if (value == 0 && c == '-') {
            negative = true;
        } else if (value == 0 && (c == ' ' || c == '\t' || c == '\n')) {
            continue;
        } else {
            break;
        }
    }
    // Unsigned wraparound: "-5" returns 4294967291, which _String2Value turns back into -5 for a
    // 32-bit signed T, but not for a 64-bit one.
    return negative ? 0u - value : value;
}
