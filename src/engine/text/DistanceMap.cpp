#include "engine/text/DistanceMap.h"

#include <cmath>
#include <utility>

namespace calyx {

namespace {

constexpr double kSqrt2 = 1.4142136;
constexpr double kUnknown = 1000000.0;
constexpr double kEpsilon = 1e-3;

} // namespace

void edtComputeGradient(const double* image, int w, int h, double* gx, double* gy)
{
    for (int i = 0; i < w * h; ++i) {
        gx[i] = 0;
        gy[i] = 0;
    }
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const int k = y * w + x;
            if (image[k] <= 0.0 || image[k] >= 1.0)
                continue;
            gx[k] = -image[k - w - 1] - kSqrt2 * image[k - 1] - image[k + w - 1] + image[k - w + 1]
                + kSqrt2 * image[k + 1] + image[k + w + 1];
            gy[k] = -image[k - w - 1] - kSqrt2 * image[k - w] - image[k - w + 1] + image[k + w - 1]
                + kSqrt2 * image[k + w] + image[k + w + 1];
            const double length = gx[k] * gx[k] + gy[k] * gy[k];
            if (length > 0.0) {
                const double norm = std::sqrt(length);
                gx[k] /= norm;
                gy[k] /= norm;
            }
        }
    }
}

double edtEdgeDistance(double gx, double gy, double a)
{
    // With one component zero the edge runs along the grid and the linear
    // estimate is exact (or, with both zero, a fair guess).
    if (gx == 0 || gy == 0)
        return 0.5 - a;
    const double length = std::sqrt(gx * gx + gy * gy);
    gx = std::fabs(gx / length);
    gy = std::fabs(gy / length);
    // Symmetric under sign and transposition: work in the first octant.
    if (gx < gy)
        std::swap(gx, gy);
    const double a1 = 0.5 * gy / gx;
    if (a < a1)
        return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    if (a < 1.0 - a1)
        return (0.5 - a) * gx;
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

double edtPixelDistance(const double* image, const double* gx, const double* gy, int candidate, int dx, int dy)
{
    double a = image[candidate];
    if (a > 1.0)
        a = 1.0;
    if (a < 0.0)
        a = 0.0;
    if (a == 0.0)
        return kUnknown;
    const double di = std::sqrt(double(dx) * dx + double(dy) * dy);
    // Far from the edge the offset's direction is the better estimate of the
    // edge's normal; on the edge pixel itself only the gradient is known.
    const double df = di == 0 ? edtEdgeDistance(gx[candidate], gy[candidate], a) : edtEdgeDistance(dx, dy, a);
    return di + df;
}

void edtTransform(
    const double* image, const double* gx, const double* gy, int w, int h, int* offsetX, int* offsetY, double* distance)
{
    for (int i = 0; i < w * h; ++i) {
        offsetX[i] = 0;
        offsetY[i] = 0;
        if (image[i] <= 0.0)
            distance[i] = kUnknown;
        else if (image[i] < 1.0)
            distance[i] = edtEdgeDistance(gx[i], gy[i], image[i]);
        else
            distance[i] = 0.0;
    }
    if (w < 1 || h < 1)
        return;

    bool changed = false;
    // Offers pixel i the edge pixel its neighbour n knows, seen from i: the
    // neighbour's offset moved by (stepX, stepY).
    auto tryNeighbour = [&](int i, int n, int stepX, int stepY, double& current) {
        const int cx = offsetX[n];
        const int cy = offsetY[n];
        const int nx = cx + stepX;
        const int ny = cy + stepY;
        const int closest = n - cx - cy * w;
        const double candidate = edtPixelDistance(image, gx, gy, closest, nx, ny);
        if (candidate < current - kEpsilon) {
            offsetX[i] = nx;
            offsetY[i] = ny;
            distance[i] = candidate;
            current = candidate;
            changed = true;
        }
    };

    do {
        changed = false;
        // Downwards: from the left and the row above, then from the right.
        for (int y = 1; y < h; ++y) {
            int i = y * w;
            for (int x = 0; x < w; ++x, ++i) {
                double current = distance[i];
                if (current <= 0)
                    continue;
                if (x > 0)
                    tryNeighbour(i, i - 1, 1, 0, current);
                if (x > 0)
                    tryNeighbour(i, i - w - 1, 1, 1, current);
                tryNeighbour(i, i - w, 0, 1, current);
                if (x < w - 1)
                    tryNeighbour(i, i - w + 1, -1, 1, current);
            }
            i = y * w + w - 2;
            for (int x = w - 2; x >= 0; --x, --i) {
                double current = distance[i];
                if (current <= 0)
                    continue;
                tryNeighbour(i, i + 1, -1, 0, current);
            }
        }
        // Upwards: from the right and the row below, then from the left.
        for (int y = h - 2; y >= 0; --y) {
            int i = y * w + w - 1;
            for (int x = w - 1; x >= 0; --x, --i) {
                double current = distance[i];
                if (current <= 0)
                    continue;
                if (x < w - 1)
                    tryNeighbour(i, i + 1, -1, 0, current);
                if (x < w - 1)
                    tryNeighbour(i, i + w + 1, -1, -1, current);
                tryNeighbour(i, i + w, 0, -1, current);
                if (x > 0)
                    tryNeighbour(i, i + w - 1, 1, -1, current);
            }
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i) {
                double current = distance[i];
                if (current <= 0)
                    continue;
                tryNeighbour(i, i - 1, 1, 0, current);
            }
        }
    } while (changed);
}

} // namespace calyx
