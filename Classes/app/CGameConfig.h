// The process-wide table of text settings, filled at launch from the configuration
// profile and extended by native code and scripts. Created by the first getInstance(),
// never destroyed. Main thread only; no lock.
#pragma once

#include <map>
#include <string>

class CGameConfig {
public:
    static CGameConfig* getInstance();

    bool init(const char* path);
    const char* GetString(const char* name, const char* defaultValue = nullptr);
    void AddString(const char* name, const char* value);

private:
    CGameConfig() = default;
    std::map<std::string, std::string> m_items;
};
