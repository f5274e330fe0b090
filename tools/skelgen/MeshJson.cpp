// Mesh members of generated skeleton JSON. Stateless; any thread.
#include "MeshJson.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace skelgen {

std::string number(double value) {
    char buffer[64];
    // The fixed four decimals guarantee a point, so trimming zeros stops there and cannot eat into
    // the integer part: 100 goes from 100.0000 to 100. and then 100.
    snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.00001 rounds to -0.0000 and is trimmed to -0, which is written as
    // plain 0.
    return s == "-0" ? "0" : s;
}

namespace {

// Calls item once per index in ascending order; a count of 0 gives [].
std::string list(int count, const std::function<std::string(int)>& item) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        out += item(i);
    }
    return out + "]";
}

// Column 0 is the left edge and column g.columns the right one, so there is one more line of
// vertices than cells. Width 60 in 3 columns around x = 0 puts column 1 at -10. A grid needs at
// least one column and one row, as both are divisors.
double columnX(const Grid& g, int c) { return g.x - g.width / 2 + g.width * c / g.columns; }
double rowY(const Grid& g, int r) { return g.y - g.height / 2 + g.height * r / g.rows; }

// UVs, triangles, hull and edges, which both kinds of mesh share.
std::string commonMembers(const Grid& g) {
    const int across = g.columns + 1;
    std::string out = "\"uvs\":" + list(g.vertexCount() * 2, [&](int i) {
        const int vertex = i / 2;
        // Vertices are numbered row by row from the bottom left. Rows go up in y while v goes down
        // the image, hence the 1.0 minus.
        return i % 2 == 0 ? number(static_cast<double>(vertex % across) / g.columns)
                          : number(1.0 - static_cast<double>(vertex / across) / g.rows);
    });
    out += ",\"triangles\":" + list(g.columns * g.rows * 6, [&](int i) {
        const int cell = i / 6, corner = i % 6;
        const int c = cell % g.columns, r = cell / g.columns;
        // Corners a and b are the cell's lower ones, d and e those above them. In a 2x1 grid cell
        // 1 has a = 1, b = 2, d = 4, e = 5 and gives triangles 1, 2, 5 and 1, 5, 4.
        const int a = r * across + c, b = a + 1, d = a + across, e = d + 1;
        const int corners[6] = {a, b, e, a, e, d};
        return std::to_string(corners[corner]);
    });
    const int perimeter = 2 * (g.columns + g.rows);
    out += ",\"hull\":" + std::to_string(perimeter);
    // Edges of the bottom row, as index pairs times two like the editor's.
    out += ",\"edges\":" + list(g.columns * 2, [&](int i) { return std::to_string((i / 2 + i % 2) * 2); });
    out += ",\"width\":" + number(g.width) + ",\"height\":" + number(g.height);
    return out;
}

}  // namespace

std::string meshMembers(const Grid& g) {
    const int across = g.columns + 1;
    return commonMembers(g) + ",\"vertices\":" + list(g.vertexCount() * 2, [&](int i) {
               const int vertex = i / 2;
               return i % 2 == 0 ? number(columnX(g, vertex % across)) : number(rowY(g, vertex / across));
           });
}

std::string skinnedMeshMembers(const Grid& g, int first, int second, double firstLength) {
    const int across = g.columns + 1;
    std::string vertices = "[";
    for (int v = 0; v < g.vertexCount(); ++v) {
        const double x = columnX(g, v % across), y = rowY(g, v / across);
        // The share of the second bone: 0 at the left edge, 1 at the right.
        const double t = (x - (g.x - g.width / 2)) / g.width;
        if (v) vertices += ",";
        // At the edges the other bone's weight would be 0, so it is left out. skinnedDeformCount()
        // repeats this rule and must change with it.
        if (v % across == 0) {
            vertices += "1," + std::to_string(first) + "," + number(x) + "," + number(y) + ",1";
        } else if (v % across == g.columns) {
            vertices += "1," + std::to_string(second) + "," + number(x - firstLength) + "," + number(y) + ",1";
        } else {
            // Positions are local to each bone, so the second bone's x is less by firstLength;
            // this takes the child as unrotated against its parent. With x = 25, t = 0.25 and
            // firstLength 50, the weights are 0.75 and 0.25 and the second x is -25.
            vertices += "2," + std::to_string(first) + "," + number(x) + "," + number(y) + "," + number(1 - t) + "," +
                        std::to_string(second) + "," + number(x - firstLength) + "," + number(y) + "," + number(t);
        }
    }
    return commonMembers(g) + ",\"vertices\":" + vertices + "]";
}

int meshDeformCount(const Grid& g) { return g.vertexCount() * 2; }

// Deforms move each influence separately, two numbers apiece. A 4x1 grid has 1 + 2 + 2 + 2 + 1 = 8
// influences a row, 16 in all, so 32 numbers.
int skinnedDeformCount(const Grid& g) {
    const int across = g.columns + 1;
    int influences = 0;
    for (int v = 0; v < g.vertexCount(); ++v) influences += (v % across == 0 || v % across == g.columns) ? 1 : 2;
    return influences * 2;
}

// The offset plus count must stay within the count function for that kind of mesh. The extra text
// comes without a leading comma, which is added here.
std::string deformKey(double time, int offset, int count, double amplitude, const std::string& extra) {
    return "{\"time\":" + number(time) + ",\"offset\":" + std::to_string(offset) + ",\"vertices\":" +
           list(count, [&](int i) { return number(amplitude * std::sin(0.7 * i + time * 3.0)); }) +
           (extra.empty() ? "" : "," + extra) + "}";
}

}  // namespace skelgen
