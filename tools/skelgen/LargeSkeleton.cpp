// The large generated skeleton: bones in a binary tree, every slot in three skins, the
// first slots meshes and skinned meshes, editor-like numbers from a fixed seed.
// Stateless; any thread.
#include "LargeSkeleton.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/renderer/PngWriter.h"

namespace skelgen {

namespace {

// A deterministic skeleton shaped like a large exported character set.
class Generator {
public:
    // Everything ahead of the animations has a fixed shape whatever the target, so only the number
    // of animations grows with it. All random values come from one running seed, so adding or
    // dropping a num() or unit() call changes the numbers that follow.
    SkeletonExport build(size_t targetBytes) {
        const int bones = 120, slots = 100, meshSlots = 40, meshVertices = 60;
        SkeletonExport input;
        std::string& j = input.json;
        // An eighth is kept spare because the last animation runs past the target.
        j.reserve(targetBytes + targetBytes / 8);
        j += R"({"skeleton":{"hash":"generatedhash0123456789","spine":"2.1.27","width":512.5,"height":730.25},)";
        j += "\n\"bones\":[{\"name\":\"root\"}";
        // Bones 1 to 3 hang from root and later ones from b / 2, so bone7 hangs from bone3. A
        // parent's number is always lower than its child's, which puts it earlier in the list.
        for (int b = 1; b < bones; ++b) {
            j += ",\n{\"name\":\"bone" + std::to_string(b) + "\",\"parent\":\"" +
                 (b < 4 ? std::string("root") : "bone" + std::to_string(b / 2)) + "\",\"length\":" + num(20) +
                 ",\"x\":" + num(50) + ",\"y\":" + num(50) + ",\"rotation\":" + num(180) + "}";
        }
        j += "],\n\"ik\":[";
        // The second bone's number is twice the first's, which makes it a child under the b / 2
        // rule: for i = 3, bone32 hangs from bone16. Targets go up to bone105, so the bone count
        // must stay above that.
        for (int i = 0; i < 6; ++i) {
            if (i) j += ",";
            j += "{\"name\":\"ik" + std::to_string(i) + "\",\"bones\":[\"bone" + std::to_string(10 + 2 * i) +
                 "\",\"bone" + std::to_string(20 + 4 * i) + "\"],\"target\":\"bone" + std::to_string(100 + i) +
                 "\",\"bendPositive\":false}";
        }
        j += "],\n\"slots\":[";
        // Slot s sits on bone s + 1; the modulus keeps root out and would wrap to bone1 if slots
        // outnumbered the other bones.
        for (int s = 0; s < slots; ++s) {
            if (s) j += ",\n";
            j += "{\"name\":\"slot" + std::to_string(s) + "\",\"bone\":\"bone" + std::to_string(1 + s % (bones - 1)) +
                 "\",\"attachment\":\"att" + std::to_string(s) + "\"" + (s % 7 == 0 ? ",\"color\":\"ffeeddcc\"" : "") +
                 (s % 11 == 0 ? ",\"blend\":\"additive\"" : "") + "}";
        }
        // The page name must equal the one largeSkeleton() gives its image. Regions are appended
        // below, in the same loop that writes the attachments, so that each path has its region.
        input.atlas = "\ngenerated.png\nsize: 2048,2048\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
        j += "],\n\"skins\":{";
        for (int skin = 0; skin < 3; ++skin) {
            if (skin) j += ",";
            j += "\"" + std::string(skin == 0 ? "default" : "skin" + std::to_string(skin)) + "\":{";
            for (int s = 0; s < slots; ++s) {
                const std::string name = "att" + std::to_string(s);
                // The attachment keeps one name in all three skins, so a slot's "att5" resolves in
                // each of them, while the path differs (att5, skin1/att5, skin2/att5) and keeps
                // region names unique.
                const std::string path = (skin == 0 ? "" : "skin" + std::to_string(skin) + "/") + name;
                if (s) j += ",\n";
                j += "\"slot" + std::to_string(s) + "\":{\"" + name + "\":{";
                if (s < meshSlots) {
                    j += std::string("\"type\":\"") + (s % 2 ? "skinnedmesh" : "mesh") + "\",\"path\":\"" + path +
                         "\",\"uvs\":[";
                    for (int v = 0; v < meshVertices * 2; ++v) j += (v ? "," : "") + unit();
                    j += "],\"triangles\":[";
                    // The indices only cycle: 174 of them over 60 vertices. They stay in range,
                    // and since 60 is a multiple of 3 no triangle repeats a corner.
                    for (int t = 0; t < (meshVertices - 2) * 3; ++t) j += (t ? "," : "") + std::to_string(t % meshVertices);
                    j += "],\"vertices\":[";
                    for (int v = 0; v < meshVertices; ++v) {
                        if (s % 2) {
                            // A weighted vertex is its influence count, then bone index, x, y and
                            // weight for each influence. The weights add up to 1, and the indices
                            // stay within 1 to 51, inside the bone list.
                            j += std::string(v ? "," : "") + "2," + std::to_string(1 + v % 50) + "," + num(40) + "," +
                                 num(40) + ",0.5," + std::to_string(2 + v % 50) + "," + num(40) + "," + num(40) + ",0.5";
                        } else {
                            j += std::string(v ? "," : "") + num(60) + "," + num(60);
                        }
                    }
                    j += "],\"hull\":" + std::to_string(meshVertices / 2) + ",\"width\":" + num(200) +
                         ",\"height\":" + num(200);
                } else {
                    j += "\"path\":\"" + path + "\",\"x\":" + num(30) + ",\"y\":" + num(30) + ",\"rotation\":" +
                         num(90) + ",\"width\":" + std::to_string(20 + s) + ",\"height\":" + std::to_string(30 + s);
                }
                j += "}}";
                // The furthest region, slot 99 of skin 2, starts at 1683, 1695 and so still fits
                // the 2048 page. Skins lie 600 apart, more than the 495 that the slots of one skin
                // span plus a region's height. The 44x64 original leaves a trimmed border of 2 on
                // each side.
                input.atlas += path + "\n  rotate: " + (s % 3 ? "false" : "true") + "\n  xy: " +
                               std::to_string(s * 17 % 2000) + ", " + std::to_string(skin * 600 + s * 5) +
                               "\n  size: 40, 60\n  orig: 44, 64\n  offset: 2, 2\n  index: -1\n";
            }
            j += "}";
        }
        j += "},\n\"events\":{";
        for (int e = 0; e < 10; ++e)
            j += std::string(e ? "," : "") + "\"event" + std::to_string(e) + "\":{\"int\":" + std::to_string(e) +
                 ",\"float\":" + num(5) + ",\"string\":\"sound" + std::to_string(e) + ".mp3\"}";
        j += "},\n\"animations\":{";
        // The size is tested only between animations, so the last one is always whole. A target
        // below the size of the fixed part gives no animations at all.
        for (int a = 0; j.size() < targetBytes; ++a) {
            if (a) j += ",\n";
            animation(j, a, bones, slots, meshSlots, meshVertices);
        }
        j += "}}";
        return input;
    }

private:
    // Appends straight to j, whose size build() tests after each call. The index a goes into the
    // name only; animations share their structure and differ in their random values.
    void animation(std::string& j, int a, int bones, int slots, int meshSlots, int meshVertices) {
        const int frames = 12;
        j += "\"anim" + std::to_string(a) + "\":{\"bones\":{";
        for (int b = 1; b < bones; b += 2) {
            if (b > 1) j += ",\n";
            j += "\"bone" + std::to_string(b) + "\":{";
            const char* kinds[] = {"rotate", "translate", "scale"};
            for (int k = 0; k < 3; ++k) {
                j += std::string(k ? "," : "") + "\"" + kinds[k] + "\":[";
                for (int f = 0; f < frames; ++f) {
                    j += std::string(f ? "," : "") + "{\"time\":" + time(f);
                    if (k == 0) j += ",\"angle\":" + num(180);
                    else j += ",\"x\":" + num(k == 1 ? 30 : 2) + ",\"y\":" + num(k == 1 ? 30 : 2);
                    // Frames 1, 4, 7 and 10 get a Bezier curve. Frame 4 also meets the stepped
                    // test but is already taken, so only frame 9 is stepped; the rest have no
                    // curve member.
                    if (f % 3 == 1) j += ",\"curve\":[0.25,0,0.75,1]";
                    else if (f % 5 == 4) j += ",\"curve\":\"stepped\"";
                    j += "}";
                }
                j += "]";
            }
            j += "}";
        }
        j += "},\n\"slots\":{";
        for (int s = 0; s < slots; s += 5) {
            j += std::string(s ? "," : "") + "\"slot" + std::to_string(s) + "\":{\"color\":[{\"time\":0,\"color\":\"ffffffff\"},{\"time\":" +
                 time(frames - 1) + ",\"color\":\"ff000080\",\"curve\":[0.1,0.2,0.3,0.4]}],\"attachment\":[{\"time\":0,\"name\":\"att" +
                 std::to_string(s) + "\"},{\"time\":0.5,\"name\":null}]}";
        }
        j += "},\n\"ik\":{\"ik0\":[{\"time\":0,\"mix\":0.5},{\"time\":1,\"bendPositive\":false}]},\n\"ffd\":{\"default\":{";
        // Steps of 4 land on even slots only, which are plain meshes, so the names and the vertex
        // layout match what build() wrote.
        for (int s = 0; s < meshSlots; s += 4) {
            j += std::string(s ? "," : "") + "\"slot" + std::to_string(s) + "\":{\"att" + std::to_string(s) + "\":[";
            for (int f = 0; f < 4; ++f) {
                // With offset 4 the 60 values cover numbers 4 to 63 of the mesh's 120, so a key
                // deforms part of the mesh and must not run past its end.
                j += std::string(f ? "," : "") + "{\"time\":" + time(f * 3) + ",\"offset\":4,\"vertices\":[";
                for (int v = 0; v < meshVertices; ++v) j += (v ? "," : "") + num(5);
                j += "]" + std::string(f == 1 ? ",\"curve\":[0.25,0,0.75,1]" : "") + "}";
            }
            j += "]}";
        }
        // Slot3 moves up to place 7 and slot50 down to 30. The key at 0.9 has no offsets, which
        // restores the setup order.
        j += "}},\n\"drawOrder\":[{\"time\":0.2,\"offsets\":[{\"slot\":\"slot3\",\"offset\":4},{\"slot\":\"slot50\",\"offset\":-20}]},{\"time\":0.9}],"
             "\n\"events\":[{\"time\":0,\"name\":\"event1\"},{\"time\":0.5,\"name\":\"event2\",\"int\":3,\"string\":\"hit.mp3\"}]}";
    }

    // Frames are twelfths of a second: frame 3 gives 0.2500 and frame 11 gives 0.9167.
    std::string time(int frame) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%.4f", frame / 12.0);
        return buffer;
    }
    // Editor-like numbers: mostly two decimals, some integers.
    std::string num(double range) {
        // next() is below 1, so v runs from -range up to, but not including, range.
        double v = (next() * 2 - 1) * range;
        char buffer[32];
        // Reads the seed that next() has just advanced, so the choice costs no extra draw. The
        // cast cuts toward zero: -3.7 becomes -3.
        if (seed_ % 9 == 0) snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
        else snprintf(buffer, sizeof buffer, "%.2f", v);
        return buffer;
    }
    // A texture coordinate from 0 to 1; rounding to five decimals can print 1.00000 although
    // next() stays below 1.
    std::string unit() {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%.5f", next());
        return buffer;
    }
    // A linear congruential step that relies on unsigned wraparound. The top 53 bits are kept
    // because a double holds that many exactly and the low bits of such a generator are the least
    // random.
    double next() {
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed_ >> 11) / static_cast<double>(1ULL << 53);
    }
    unsigned long long seed_ = 12345;
};


}  // namespace

// A new Generator for each call restarts the seed, so earlier calls have no influence on the
// result.
SkeletonExport largeSkeleton(size_t jsonBytes) {
    SkeletonExport e = Generator().build(jsonBytes);
    e.name = "large";
    e.stem = "large";
    // The atlas keeps its 2048x2048 page size; a small image stands for it.
    const int side = 16;
    e.pages.emplace_back("generated.png", engine::encodePng(side, side, std::vector<uint8_t>(side * side * 4, 0x80)));
    return e;
}

}  // namespace skelgen
