// Persistent user settings: typed values by key, kept in memory and written atomically
// to "UserDefault.xml" in the writable directory on flush(). Main thread only.
#pragma once

#include <map>
#include <string>

namespace engine {

class UserDefault {
public:
    static UserDefault* getInstance();
    // Forgets the loaded values so the next access reloads from the writable directory
    // (used when the host changes the writable path).
    static void destroyInstance();

    int getIntegerForKey(const char* key, int defaultValue = 0);
    void setIntegerForKey(const char* key, int value);
    bool getBoolForKey(const char* key, bool defaultValue = false);
    void setBoolForKey(const char* key, bool value);
    float getFloatForKey(const char* key, float defaultValue = 0.0f);
    void setFloatForKey(const char* key, float value);
    std::string getStringForKey(const char* key, const std::string& defaultValue = "");
    void setStringForKey(const char* key, const std::string& value);
    // Writes every value; false when the file could not be written.
    bool flush();

    std::string filePath() const;

private:
    UserDefault();
    void load();
    std::map<std::string, std::string> _values;
};

}  // namespace engine
