// `valdor-skelgen OUT_DIR [NAME...]`: writes the project's own skeleton exports, each
// into OUT_DIR/<name>/, ready for `valdor-pack ske`. Single-threaded.
#include <cstdio>
#include <string>
#include <vector>

#include "ExampleSkeletons.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: valdor-skelgen OUT_DIR [NAME...]   (names: hero goblin lizard)\n");
        return 2;
    }
    const std::string out = argv[1];
    std::vector<std::string> wanted(argv + 2, argv + argc);
    int status = 0;
    size_t written = 0;
    const std::vector<skelgen::SkeletonExport> examples = skelgen::allExamples();
    for (const skelgen::SkeletonExport& e : examples) {
        if (e.name.empty()) return 1;  // a layout that does not fit; already said
        bool chosen = wanted.empty();
        for (const std::string& w : wanted) chosen = chosen || w == e.name;
        if (!chosen) continue;
        std::string error;
        if (!e.writeTo(out + "/" + e.name, error)) {
            fprintf(stderr, "valdor-skelgen: %s\n", error.c_str());
            status = 1;
        }
        ++written;
    }
    if (written != (wanted.empty() ? examples.size() : wanted.size())) {
        fprintf(stderr, "valdor-skelgen: unknown name among the arguments (names: hero goblin lizard)\n");
        return 2;
    }
    return status;
}
