// Skeleton exports for the tests: the project's own (made by tools/skelgen, written once
// per test program into a temporary folder) and the editor's shared examples, which live
// outside the project and may be absent. Main test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SkeletonExport.h"
#include "skeleton/Atlas.h"
#include "skeleton/SkeletonData.h"
#include "skeleton/Slot.h"

namespace testing_support {

// One export on disk: its folder and the stem of its .json and .atlas files.
struct ExportFolder {
    std::string name;  // the folder's own name
    std::string dir;
    std::string stem;
    std::string path(const std::string& extension) const { return dir + "/" + stem + extension; }
};

// The project's exports hero, goblin and lizard (see tools/skelgen/ExampleSkeletons.h).
const std::vector<skelgen::SkeletonExport>& ownExports();
std::vector<ExportFolder> ownExportFolders();
ExportFolder ownExportFolder(const std::string& name);

// The editor's examples under the shared fixtures; empty when they are absent.
std::vector<ExportFolder> editorExportFolders();
bool editorExportsPresent();
// Why tests of the editor's examples skip.
std::string editorExportsAbsence();

// How many bones, slots, skins, events, animations and IK constraints a skeleton has.
struct SkeletonCounts {
    size_t bones = 0, slots = 0, skins = 0, events = 0, animations = 0, ik = 0;
    bool operator==(const SkeletonCounts& o) const;
};
std::ostream& operator<<(std::ostream& os, const SkeletonCounts& c);
// Counted in skeleton JSON by RapidJSON alone, and in read skeleton data.
SkeletonCounts countsOfJson(const std::string& text);
SkeletonCounts countsOf(const skeleton::SkeletonData& data);

// An export read as the runtime reads it: its atlas (pages not loaded) and its data; null
// data when either does not read.
struct LoadedExport {
    std::unique_ptr<skeleton::Atlas> atlas;
    std::unique_ptr<skeleton::SkeletonData> data;
};
LoadedExport loadExport(const ExportFolder& f);

// The world vertices of the slot's attachment (a region's quad, a mesh's or a skinned
// mesh's vertices), as the slot's bones pose it; empty for none or a bounding box.
void worldVerticesOf(const skeleton::Slot& slot, std::vector<float>& world);

// A PNG of width x height pixels of one colour, for packages made by hand.
std::string solidPng(int width, int height);

}  // namespace testing_support

// Skips the running test, with the reason, when the editor's examples are absent.
#define SKIP_WITHOUT_EDITOR_EXPORTS()                                                    \
    do {                                                                                 \
        if (!testing_support::editorExportsPresent())                                    \
            GTEST_SKIP() << testing_support::editorExportsAbsence();                     \
    } while (0)
