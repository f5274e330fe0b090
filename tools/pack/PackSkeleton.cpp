// `valdor-pack ske DIR OUT.ske [--encrypt]`. The atlas goes in as entry "atlas", the
// skeleton JSON as "json", each page image under its page name, so that the cache
// registers the page textures under the names the atlas asks for.
#include "PackSkeleton.h"

#include <cstdio>

#include "PackOutput.h"
#include "skeleton/Atlas.h"

namespace pack {

namespace {
// Gathers one atlas, one skeleton JSON and the atlas's page images from a folder and writes them
// as a single archive. The folder listing picks the two text files, the parsed atlas then tells
// which images to load, and the bytes go through buildZip and writeOutput unchanged except for
// optional encryption. Nothing is written until each input has been read. Bad usage returns 2,
// other failures 1.
int fail(const std::string& message) {
    fprintf(stderr, "valdor-pack: %s\n", message.c_str());
    return 1;
}

// The size test comes first because the subtraction would wrap for a name shorter than the suffix.
// "hero.json" with ".json" compares from position 9 - 5 = 4.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

int packSkeleton(std::vector<std::string> args) {
    bool encrypt = false;
    // erase returns the element after the removed one, so the iterator advances by itself only
    // when nothing was erased. The flag may stand anywhere among the arguments.
    for (auto it = args.begin(); it != args.end();)
        if (*it == "--encrypt") {
            encrypt = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    if (args.size() != 2) {
        fprintf(stderr, "usage: valdor-pack ske DIR OUT.ske [--encrypt]\n");
        return 2;
    }
    const std::string& dir = args[0];
    std::string error;
    std::vector<std::string> files;
    if (!listFiles(dir, "", files, error)) return fail(error);
    std::vector<std::string> atlases, jsons;
    for (const std::string& f : files) {
        if (f.find('/') != std::string::npos) continue;  // only the folder itself
        if (endsWith(f, ".atlas")) atlases.push_back(f);
        if (endsWith(f, ".json")) jsons.push_back(f);
    }
    if (atlases.size() != 1) return fail(dir + ": needs exactly one .atlas file, found " + std::to_string(atlases.size()));
    if (jsons.size() != 1) return fail(dir + ": needs exactly one .json file, found " + std::to_string(jsons.size()));

    // The two fixed entries come first; the pages are appended behind them in atlas order.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries(2);
    entries[0].first = "atlas";
    entries[1].first = "json";
    if (!readFile(dir + "/" + atlases[0], entries[0].second, error) || !readFile(dir + "/" + jsons[0], entries[1].second, error))
        return fail(error);
    std::string atlasError;
    const std::string atlasText(entries[0].second.begin(), entries[0].second.end());
    // Parsed only to check the atlas and learn its page names; the archive gets the bytes as they
    // were read.
    std::unique_ptr<skeleton::Atlas> atlas =
        skeleton::Atlas::create(atlasText.data(), atlasText.size(), "", nullptr, nullptr, &atlasError);
    if (!atlas) return fail(dir + "/" + atlases[0] + ": not an atlas (" + atlasError + ")");
    if (atlas->pages().empty()) return fail(dir + "/" + atlases[0] + ": the atlas names no page");
    for (const auto& page : atlas->pages()) {
        std::vector<uint8_t> png;
        // Page names are taken relative to the folder, and an image the atlas does not name is
        // left out of the archive.
        if (!readFile(dir + "/" + page->name, png, error))
            return fail(dir + "/" + atlases[0] + ": page " + page->name + " is missing (" + error + ")");
        entries.emplace_back(page->name, std::move(png));
    }
    std::vector<uint8_t> zip;
    if (!buildZip(entries, zip, error)) return fail(args[1] + ": " + error);
    if (!writeOutput(args[1], zip, encrypt, error)) return fail(error);
    return 0;
}

}  // namespace pack
