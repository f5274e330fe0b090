// The configuration profile: plain or XXTEA-encrypted XML of `element` items with
// "label" and "value". Main thread only.
#include "app/CGameConfig.h"

#include <tinyxml2.h>

#include <vector>

#include "app/GameSecrets.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/Xxtea.h"

// Fills a map of text settings from a profile and answers lookups by name. The profile's bytes are
// decoded, parsed as XML and copied item by item into the map, which AddString also writes to, so
// the later write of a name wins.
CGameConfig* CGameConfig::getInstance() {
    static CGameConfig* instance = new CGameConfig();  // lives for the process
    return instance;
}

// A null path counts as an empty file. False means the text did not parse, and the map is then
// unchanged; a document without a root element is accepted.
bool CGameConfig::init(const char* path) {
    std::vector<uint8_t> bytes =
        path ? engine::FileUtils::getInstance()->getDataFromFile(path) : std::vector<uint8_t>();
    engine::log("aaaa%.*s", static_cast<int>(bytes.size()), reinterpret_cast<const char*>(bytes.data()));

    std::vector<uint8_t> text;
    if (!engine::Xxtea::decodeContent(bytes.data(), bytes.size(), game::xxteaKey(), game::xxteaSign(), text))
        text.clear();  // a rejected decryption is an empty document

    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLError rc = doc.Parse(reinterpret_cast<const char*>(text.data()), text.size());
    if (rc != tinyxml2::XML_SUCCESS) {
        engine::log("Error when parse GameConfig.%d", static_cast<int>(rc));
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return true;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("element"); e;
         e = e->NextSiblingElement("element")) {
        const char* label = e->Attribute("label");
        const char* value = e->Attribute("value");
        if (!label || !value) continue;
        if (m_items.count(label)) engine::log("GameConfig:%s is too many", label);
        // The last of several equal labels stays, and a value added before init is replaced too.
        m_items[label] = value;
    }
    return true;
}

// The result points into the map, so it must not be kept across a later write of the same name.
const char* CGameConfig::GetString(const char* name, const char* defaultValue) {
    auto it = m_items.find(name ? name : "");
    return it == m_items.end() ? defaultValue : it->second.c_str();
}

void CGameConfig::AddString(const char* name, const char* value) {
    if (!name) return;
    m_items[name] = value ? value : "";
}
