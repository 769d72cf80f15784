#pragma once

// The anti-aliased Euclidean distance transform behind distance-field glyphs
// (Gustavson and Strand's edtaa3). Images are row-major arrays of w x h
// doubles holding coverage in 0..1.

namespace calyx {

// The normalised gradient of every pixel off the border whose value lies
// strictly between 0 and 1; other pixels get 0. gx and gy hold w x h values.
void edtComputeGradient(const double* image, int w, int h, double* gx, double* gy);

// The distance from the centre of an edge pixel of value a to the edge itself,
// estimated from the edge direction (gx, gy).
double edtEdgeDistance(double gx, double gy, double a);

// The distance from pixel `index` to the edge pixel its neighbour points at:
// `candidate` is that neighbour's closest edge pixel index; (dx, dy) is the
// offset from it to `index`. 1000000 when that pixel holds no coverage.
double edtPixelDistance(const double* image, const double* gx, const double* gy, int candidate, int dx, int dy);

// Distances (in pixels) from every pixel to the nearest edge of the covered
// area: 0 or less inside, growing outwards. offsetX and offsetY are scratch
// arrays of w x h values.
void edtTransform(const double* image, const double* gx, const double* gy, int w, int h, int* offsetX, int* offsetY,
    double* distance);

} // namespace calyx
