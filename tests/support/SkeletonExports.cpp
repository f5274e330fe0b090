// Skeleton exports for the tests. The own exports are written at first use into a
// folder that lives as long as the test program. Main test thread.
#include "support/SkeletonExports.h"

#include <rapidjson/document.h>
#include <sys/stat.h>

#include <stdexcept>

#include "ExampleSkeletons.h"
#include "engine/renderer/PngWriter.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/SkinnedMeshAttachment.h"
#include "support/TestSupport.h"

namespace testing_support {

namespace {

// The editor's examples: folder and file stem.
const std::pair<const char*, const char*> kEditorExamples[] = {
    {"spineboy", "spineboy"}, {"goblins-mesh", "goblins-mesh"}, {"raptor", "raptor"},
    {"raggedy-spineboy", "Raggedy Spineboy"}, {"gauge", "Gauge"}};

// The folder of the own exports, filled on the first call. If a write throws, the static stays
// uninitialised, so the next call tries again.
const std::string& ownRoot() {
    // Declared before the flag, because writing the exports needs the folder.
    static TempDir root;
    static const bool written = [] {
        for (const skelgen::SkeletonExport& e : ownExports()) {
            std::string error;
            // An empty name would write straight into the root instead of a folder of its own.
            if (e.name.empty() || !e.writeTo(root / e.name, error))
                throw std::runtime_error("cannot write the own skeleton exports: " + error);
        }
        return true;
    }();
    (void)written;
    return root.path();
}

}  // namespace

// Built once and shared by reference, so the files ownRoot() writes and the folders listed below
// come from the same exports.
const std::vector<skelgen::SkeletonExport>& ownExports() {
    static const std::vector<skelgen::SkeletonExport> exports = skelgen::allExamples();
    return exports;
}

// Listing the folders also writes the exports, through ownRoot(), so the paths can be read at
// once.
std::vector<ExportFolder> ownExportFolders() {
    std::vector<ExportFolder> out;
    for (const skelgen::SkeletonExport& e : ownExports()) out.push_back({e.name, ownRoot() + "/" + e.name, e.stem});
    return out;
}

// An unknown name throws here, where the message shows it, instead of surfacing later as a file
// that does not read.
ExportFolder ownExportFolder(const std::string& name) {
    for (const ExportFolder& f : ownExportFolders())
        if (f.name == name) return f;
    throw std::runtime_error("no own skeleton export " + name);
}

// Looks only for the skeletons folder itself, not for each example within it.
bool editorExportsPresent() {
    struct stat st;
    return stat((fixturesDir() + "/skeletons").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folder and stem can differ: the fourth example's JSON is raggedy-spineboy/Raggedy Spineboy.json.
std::vector<ExportFolder> editorExportFolders() {
    std::vector<ExportFolder> out;
    if (!editorExportsPresent()) return out;
    for (const auto& e : kEditorExamples) out.push_back({e.first, fixturesDir() + "/skeletons/" + e.first, e.second});
    return out;
}

std::string editorExportsAbsence() {
    return "the editor's example skeletons are not beside the project (" + fixturesDir() + "/skeletons)";
}

bool SkeletonCounts::operator==(const SkeletonCounts& o) const {
    return bones == o.bones && slots == o.slots && skins == o.skins && events == o.events &&
           animations == o.animations && ik == o.ik;
}

// Lets a failed comparison in GoogleTest print readable counts, in the order
// bones/slots/skins/events/animations/ik.
std::ostream& operator<<(std::ostream& os, const SkeletonCounts& c) {
    return os << c.bones << "/" << c.slots << "/" << c.skins << "/" << c.events << "/" << c.animations << "/" << c.ik;
}

// Counts without the project's reader, so the result can be held against countsOf().
// baseSkeleton("") in ReaderTestSupport.h gives 2/3/1/2/0/0: its bones and slots are arrays, its
// skins and events objects.
SkeletonCounts countsOfJson(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    auto size = [&](const char* name) -> size_t {
        // Text that does not parse leaves no object, and HasMember() may only be asked of an
        // object; every count is then 0.
        if (!doc.IsObject() || !doc.HasMember(name)) return 0;
        const auto& v = doc[name];
        return v.IsArray() ? v.Size() : v.IsObject() ? v.MemberCount() : 0;
    };
    return {size("bones"), size("slots"), size("skins"), size("events"), size("animations"), size("ik")};
}

// Filled by position, so the order must follow the fields of SkeletonCounts; the same holds for
// countsOfJson().
SkeletonCounts countsOf(const skeleton::SkeletonData& d) {
    return {d.bones.size(), d.slots.size(), d.skins.size(), d.events.size(), d.animations.size(), d.ikConstraints.size()};
}

// Every byte is 0xc0, alpha too, so the picture is a grey that is partly transparent.
std::string solidPng(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xc0);
    std::vector<uint8_t> png = engine::encodePng(width, height, rgba);
    return std::string(png.begin(), png.end());
}

// The JSON reader is built on the atlas, so without one the JSON is not tried and both pointers
// stay null. A missing JSON file reaches the reader as empty text.
LoadedExport loadExport(const ExportFolder& f) {
    LoadedExport loaded;
    loaded.atlas = skeleton::Atlas::createFromFile(f.path(".atlas"), nullptr);
    if (!loaded.atlas) return loaded;
    const std::string text = readFile(f.path(".json"));
    skeleton::SkeletonJson json(*loaded.atlas);
    loaded.data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, text.c_str());
    return loaded;
}

void worldVerticesOf(const skeleton::Slot& slot, std::vector<float>& world) {
    using namespace skeleton;
    const Attachment* attachment = slot.attachment();
    // A slot with no attachment takes the bounding box case, which also keeps type() from being
    // called on null.
    switch (attachment ? attachment->type() : AttachmentType::BoundingBox) {
        case AttachmentType::Region:
            // The region writes through a bare pointer, so the vector must have its full size
            // first; the mesh kinds are handed the vector itself.
            world.resize(RegionAttachment::kVertexFloats);
            static_cast<const RegionAttachment*>(attachment)->computeWorldVertices(slot.bone(), world.data());
            break;
        case AttachmentType::Mesh:
            static_cast<const MeshAttachment*>(attachment)->computeWorldVertices(slot, world);
            break;
        case AttachmentType::SkinnedMesh:
            static_cast<const SkinnedMeshAttachment*>(attachment)->computeWorldVertices(slot, world);
            break;
        case AttachmentType::BoundingBox:
            // Callers may reuse one vector for many slots; clearing it keeps the previous slot's
            // vertices from showing up here.
            world.clear();
            break;
    }
}

}  // namespace testing_support
