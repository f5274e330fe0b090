// Small skeletons written by hand for the pixel tests.
#include "HandSkeletons.h"

namespace render_test {

// Builds the atlas text, page image and skeleton JSON that tests pack into small skeletons. The
// text and the image must agree: both place red, blue, green and white at x 0, 16, 32 and 48, in
// that order. The JSON picks its squares by those region names.
std::string squaresAtlas(bool pma) {
    std::string atlas = "\nsquares.png\nsize: 64,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n";
    if (pma) atlas += "pma: true\n";
    const char* names[] = {"red", "blue", "green", "white"};
    for (int i = 0; i < 4; ++i) {
        atlas += std::string(names[i]) + "\n  rotate: false\n  xy: " + std::to_string(16 * i) +
                 ", 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n";
    }
    return atlas;
}

std::string squaresPng() {
    return pngOf(64, 16, [](int x, int) {
        const Rgba colours[] = {kRed, kBlue, kGreen, kWhite};
        // Integer division picks the square: x 47 gives 2, green, and x 48 gives 3, white.
        return colours[x / 16];
    });
}

std::string oneSquareJson(const std::string& region, const std::string& colour) {
    return R"({"bones": [{"name": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": ")" + region + R"(", "color": ")" + colour + R"("}],
  "skins": {"default": {"s": {")" + region + R"(": {"width": 32, "height": 32}}}}})";
}

// Slot b spans x -8 to 24 and a spans -16 to 16, so past 16 only b shows.
std::string twoSquaresJson(const std::string& blend) {
    return R"({"bones": [{"name": "root"}],
  "slots": [{"name": "a", "bone": "root", "attachment": "red"},
            {"name": "b", "bone": "root", "attachment": "blue", "blend": ")" + blend + R"("}],
  "skins": {"default": {"a": {"red": {"width": 32, "height": 32}},
                        "b": {"blue": {"x": 8, "width": 32, "height": 32}}}},
  "animations": {"swap": {"drawOrder": [{"time": 0, "offsets": [{"slot": "a", "offset": 1}]}]}}})";
}

// Offset 2 skips the x and y of vertex 0, so (20, 0) moves vertex 1 from (16, -16) to (36, -16).
const char* const kMeshJson = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "green"}],
  "skins": {"default": {"s": {"green": {"type": "mesh", "hull": 4,
      "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 1, 2, 2, 3, 0],
      "vertices": [-16, -16, 16, -16, 16, 16, -16, 16], "width": 32, "height": 32}}}},
  "animations": {"bend": {"ffd": {"default": {"s": {"green": [
      {"time": 0}, {"time": 1, "offset": 2, "vertices": [20, 0]}]}}}}}})";

// The setup target is 100 away, the full reach of 50 + 50, so the arm is straight. The last key
// adds (-50, 60) to that position, about 78 from the root, which forces a bend.
const char* const kIkJson = R"({"bones": [{"name": "root"},
    {"name": "upper", "parent": "root", "length": 50},
    {"name": "lower", "parent": "upper", "x": 50, "length": 50},
    {"name": "target", "parent": "root", "x": 100}],
  "ik": [{"name": "arm", "bones": ["upper", "lower"], "target": "target", "bendPositive": true}],
  "slots": [{"name": "s", "bone": "lower", "attachment": "green"}],
  "skins": {"default": {"s": {"green": {"x": 25, "width": 50, "height": 8}}}},
  "animations": {"reach": {"bones": {"target": {"translate": [
      {"time": 0, "x": 0, "y": 0}, {"time": 1, "x": -50, "y": 60}]}}}}})";

}  // namespace render_test
