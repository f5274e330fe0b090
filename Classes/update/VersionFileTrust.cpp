// The signature, expiry and rollback checks of a version file. TinyXML-2 reads only the
// root's "expires" and the entries' releases; the full check of the file comes later.
#include "update/VersionFileTrust.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>

#include "update/UpdateKeys.h"

namespace {

// The highest "release" of any package the file lists; false when it lists none.
bool newestRelease(const tinyxml2::XMLElement* root, uint32_t& newest) {
    bool any = false;
    newest = 0;
    for (const tinyxml2::XMLElement* version = root->FirstChildElement("version"); version;
         version = version->NextSiblingElement("version"))
        for (const tinyxml2::XMLElement* e = version->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const std::string name = e->Name();
            if (name != "patch" && name != "revision") continue;
            const char* text = e->Attribute("release");
            const uint32_t release = text ? static_cast<uint32_t>(strtoll(text, nullptr, 10)) : 0;
            if (!any || release > newest) newest = release;
            any = true;
        }
    return any;
}

}  // namespace

std::string VersionFileTrust::refusal(const std::string& text, const std::string* signature, const UpdateKeys& keys,
                                      uint32_t releaseFloor, time_t now) {
    if (!keys.usable()) return "update_pubkey is not an Ed25519 public key in hex; the version file is refused";
    if (!signature) return "the version file came without its signature (.sig); refused";
    if (!keys.verify(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *signature))
        return "the version file fails its signature check; refused";

    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // Not XML: signed all the same, so the check reports it as it reports any such file.
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) return std::string();
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (const char* expires = root->Attribute("expires")) {
        time_t until = 0;
        if (!parseUtc(expires, until))
            return std::string("the version file's expires \"") + expires +
                   "\" is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ; refused";
        if (now >= until) return std::string("the version file expired at ") + expires + "; refused";
    }
    uint32_t newest = 0;
    if (newestRelease(root, newest) && newest < releaseFloor)
        return "the version file's newest release " + std::to_string(newest) + " is below release " +
               std::to_string(releaseFloor) + " installed before; refused";
    return std::string();
}

bool VersionFileTrust::parseUtc(const std::string& text, time_t& out) {
    int year, month, day, hour, minute, second, length = 0;
    if (text.size() != 20 || sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute,
                                    &second, &length) != 6 || length != 20)
        return false;
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const time_t when = timegm(&fields);
    // timegm folds 31 February into March: only a time that reads back the same is one.
    struct tm back;
    if (!gmtime_r(&when, &back) || back.tm_year != year - 1900 || back.tm_mon != month - 1 || back.tm_mday != day ||
        back.tm_hour != hour || back.tm_min != minute || back.tm_sec != second)
        return false;
    out = when;
    return true;
}

std::string VersionFileTrust::formatUtc(time_t when) {
    struct tm fields;
    char text[32];
    if (!gmtime_r(&when, &fields) || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields) == 0) return "";
    return text;
}
