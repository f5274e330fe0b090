// valdor-pack: packs what the app package and the update server hold. Each command
// writes its output only when everything succeeded. Single-threaded.
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PackOutput.h"
#include "PackUpdate.h"
#include "PackSkeleton.h"
#include "PackPreview.h"

namespace {

// Dispatches the valdor-pack commands and carries out `profile` and `scripts` itself. main passes
// the arguments after the command name to one function and returns its result as the exit code: 0
// done, 1 failed, 2 bad usage. packProfile and packScripts first take the flag out with hasFlag,
// then count the remaining arguments, read their input into memory and write the output as the
// last step.
void usage() {
    fprintf(stderr,
            "usage: valdor-pack profile IN.xml OUT [--encrypt]\n"
            "       valdor-pack scripts DIR OUT.ccz [--encrypt]\n"
            "       valdor-pack ske DIR OUT.ske [--encrypt]\n"
            "       valdor-pack preview SKE ANIMATION OUT.png [--time T | --sheet COUNT] [--size WxH] [--skin NAME]\n");
}

// Removes the first match, so the flag may stand anywhere and the caller can count the plain
// arguments that remain. Returning at once matters, because erase invalidates the iterator.
bool hasFlag(std::vector<std::string>& args, const char* flag) {
    for (auto it = args.begin(); it != args.end(); ++it)
        if (*it == flag) {
            args.erase(it);
            return true;
        }
    return false;
}

int packProfile(std::vector<std::string> args) {
    bool encrypt = hasFlag(args, "--encrypt");
    if (args.size() != 2) return usage(), 2;
    std::string error;
    std::vector<uint8_t> xml;
    if (!pack::readFile(args[0], xml, error)) return fprintf(stderr, "valdor-pack: %s\n", error.c_str()), 1;
    tinyxml2::XMLDocument doc;
    // Parsing serves as a check alone: the output holds the bytes as read, not a reprinted
    // document.
    if (doc.Parse(reinterpret_cast<const char*>(xml.data()), xml.size()) != tinyxml2::XML_SUCCESS) {
        fprintf(stderr, "valdor-pack: %s: not well-formed XML (%s)\n", args[0].c_str(), doc.ErrorStr());
        return 1;
    }
    if (!pack::writeOutput(args[1], xml, encrypt, error)) return fprintf(stderr, "valdor-pack: %s\n", error.c_str()), 1;
    return 0;
}

int packScripts(std::vector<std::string> args) {
    bool encrypt = hasFlag(args, "--encrypt");
    if (args.size() != 2) return usage(), 2;
    std::string error;
    std::vector<std::string> names;
    if (!pack::listFiles(args[0], ".lua", names, error)) return fprintf(stderr, "valdor-pack: %s\n", error.c_str()), 1;
    if (names.empty()) return fprintf(stderr, "valdor-pack: %s: no .lua files\n", args[0].c_str()), 1;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    for (const std::string& name : names) {
        std::vector<uint8_t> bytes;
        if (!pack::readFile(args[0] + "/" + name, bytes, error)) return fprintf(stderr, "valdor-pack: %s\n", error.c_str()), 1;
        // Scripts are encrypted one by one inside the zip. The archive itself stays plain, which
        // is why writeOutput gets false below.
        entries.emplace_back(name, encrypt ? pack::encrypt(bytes) : bytes);
    }
    std::vector<uint8_t> zip;
    if (!pack::buildZip(entries, zip, error)) return fprintf(stderr, "valdor-pack: %s: %s\n", args[1].c_str(), error.c_str()), 1;
    if (!pack::writeOutput(args[1], zip, false, error)) return fprintf(stderr, "valdor-pack: %s\n", error.c_str()), 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(), 2;
    std::string command = argv[1];
    // With no further arguments both pointers are equal and the list is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "profile") return packProfile(args);
    if (command == "scripts") return packScripts(args);
    if (command == "ske") return pack::packSkeleton(args);
    if (command == "preview") return pack::packPreview(args);
    if (command == "update" || command == "keygen") return command == "update" ? pack::packUpdate(args) : pack::packKeygen(args);
    fprintf(stderr, "valdor-pack: unknown command '%s'\n", command.c_str());
    usage();
    return 2;
}
