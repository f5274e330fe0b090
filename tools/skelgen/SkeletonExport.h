// One exported skeleton as the editor writes it: the skeleton JSON, the atlas text and
// the page images the atlas names. A value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skelgen {

struct SkeletonExport {
    std::string name;   // the export's folder
    std::string stem;   // the file stem: <stem>.json, <stem>.atlas
    std::string json;
    std::string atlas;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pages;  // page name, PNG bytes

    // Writes the export's files into `dir` (created when missing). False with the reason.
    bool writeTo(const std::string& dir, std::string& error) const;
};

}  // namespace skelgen
