// Members of skeleton JSON for generated meshes: a grid of vertices with its UVs,
// triangles, hull and edges, plain or weighted to two bones, and deform (FFD) keys
// that fit it. Stateless; any thread.
#pragma once

#include <string>

namespace skelgen {

// A number as the editor writes a measure: up to four decimals, no trailing zeros.
std::string number(double value);

// columns x rows cells of width x height, centred on (x, y) of the slot's bone.
struct Grid {
    int columns, rows;
    double width, height;
    double x = 0, y = 0;
    int vertexCount() const { return (columns + 1) * (rows + 1); }
};

// "uvs", "triangles", "vertices", "hull", "edges", "width", "height" of a mesh.
std::string meshMembers(const Grid& grid);
// The same for a skinned mesh along bone `first` (from its start, x to the right) into
// its child `second`, which starts at `firstLength`: vertices at the ends follow one bone,
// those between are weighted to both by where they lie.
std::string skinnedMeshMembers(const Grid& grid, int first, int second, double firstLength);
// How many numbers a deform key of each kind holds.
int meshDeformCount(const Grid& grid);
int skinnedDeformCount(const Grid& grid);

// One deform key: `count` offsets written from `offset` on, waves of `amplitude`; `extra`
// (for example a curve member) is added to the key as it is.
std::string deformKey(double time, int offset, int count, double amplitude, const std::string& extra = "");

}  // namespace skelgen
