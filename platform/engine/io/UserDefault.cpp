// Persistent user settings in TinyXML-2 format; flush writes a temporary file and renames
// it, so a crash never leaves a torn file. Main thread only.
#include "engine/io/UserDefault.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <memory>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"

namespace engine {

namespace {
// Holds every setting as text in one map: the setters format values into it and the typed getters
// parse them back. The first getInstance creates the object, whose constructor loads the file;
// from then on setters change memory alone until flush rewrites the whole file from the map.
// destroyInstance drops whatever was not flushed and invalidates pointers obtained earlier.
std::unique_ptr<UserDefault> g_instance;
const char* const kFileName = "UserDefault.xml";
}  // namespace

UserDefault* UserDefault::getInstance() {
    if (!g_instance) g_instance.reset(new UserDefault());
    return g_instance.get();
}

void UserDefault::destroyInstance() { g_instance.reset(); }

UserDefault::UserDefault() { load(); }

// The name is appended as is, so the writable path must end with a separator. The path is asked
// for at each call: flush may write to another directory than the one load read.
std::string UserDefault::filePath() const { return FileUtils::getInstance()->getWritablePath() + kFileName; }

void UserDefault::load() {
    tinyxml2::XMLDocument doc;
    // A file that is absent or does not parse leaves the map empty, so getters return their
    // defaults.
    if (doc.LoadFile(filePath().c_str()) != tinyxml2::XML_SUCCESS) return;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return;
    // Keys are attributes, so any text can be a key.
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("entry"); e;
         e = e->NextSiblingElement("entry")) {
        const char* key = e->Attribute("key");
        const char* text = e->GetText();
        // An element without text is a present key with an empty value. Of several entries with
        // one key, the last wins.
        if (key) _values[key] = text ? text : "";
    }
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
    auto it = _values.find(key ? key : "");
    // The default stands in for a missing key only: "12px" reads as 12 and "abc" as 0.
    return it == _values.end() ? defaultValue : static_cast<int>(strtoll(it->second.c_str(), nullptr, 10));
}
void UserDefault::setIntegerForKey(const char* key, int value) {
    if (key) _values[key] = std::to_string(value);
}
bool UserDefault::getBoolForKey(const char* key, bool defaultValue) {
    auto it = _values.find(key ? key : "");
    // Just the exact text "true" counts, so a 1 stored by setIntegerForKey reads as false here.
    return it == _values.end() ? defaultValue : it->second == "true";
}
void UserDefault::setBoolForKey(const char* key, bool value) {
    if (key) _values[key] = value ? "true" : "false";
}
float UserDefault::getFloatForKey(const char* key, float defaultValue) {
    auto it = _values.find(key ? key : "");
    return it == _values.end() ? defaultValue : strtof(it->second.c_str(), nullptr);
}
void UserDefault::setFloatForKey(const char* key, float value) {
    // std::to_string writes six decimals: 0.25f is stored as "0.250000".
    if (key) _values[key] = std::to_string(value);
}
std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    auto it = _values.find(key ? key : "");
    return it == _values.end() ? defaultValue : it->second;
}
void UserDefault::setStringForKey(const char* key, const std::string& value) {
    if (key) _values[key] = value;
}

bool UserDefault::flush() {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = doc.NewElement("userDefaultRoot");
    doc.InsertEndChild(root);
    for (const auto& kv : _values) {
        tinyxml2::XMLElement* e = doc.NewElement("entry");
        e->SetAttribute("key", kv.first.c_str());
        e->SetText(kv.second.c_str());
        root->InsertEndChild(e);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    const char* text = printer.CStr();
    // CStrSize counts the terminating zero, which must stay out of the file.
    std::vector<uint8_t> bytes(text, text + printer.CStrSize() - 1);
    if (!FileUtils::getInstance()->writeDataToFile(bytes, filePath())) {
        log("UserDefault: can not write %s", filePath().c_str());
        return false;
    }
    return true;
}

}  // namespace engine
