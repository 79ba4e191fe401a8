#include "convert/xterm_colours.h"


namespace holvane {
namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The cube is a product of three axes, so its nearest entry is the nearest
// level on each axis; a tie there is broken towards the lower level, which
// is the lower entry.
int NearestLevel(int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        const int distance = value - kCubeLevels[i];
        const int bestDistance = value - kCubeLevels[best];
        if (distance * distance < bestDistance * bestDistance) {
            best = i;
        }
    }
    return best;
}

int SquaredDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

constexpr int kXterm16[16][3] = {{0, 0, 0},
                                                          {205, 0, 0},
                                                          {0, 205, 0},
                                                          {205, 205, 0},
                                                          {0, 0, 238},
                                                          {205, 0, 205},
                                                          {0, 205, 205},
                                                          {229, 229, 229},
                                                          {127, 127, 127},
                                                          {255, 0, 0},
                                                          {0, 255, 0},
                                                          {255, 255, 0},
                                                          {92, 92, 255},
                                                          {255, 0, 255},
                                                          {0, 255, 255},
                                                          {255, 255, 255}};

}  // namespace

std::uint8_t NearestXterm256(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const int r = NearestLevel(red);
    const int g = NearestLevel(green);
    const int b = NearestLevel(blue);
    const int cube = SquaredDistance(red, green, blue, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
    // The greys' distance is a parabola in the grey's value, least at the
    // mean: the nearest grey is one of the two around it.
    const int around = ((red + green + blue) / 3 - 8) / 10;
    int grey = -1;
    int greyDistance = 0;
    for (int k = around - 1; k <= around + 1; ++k) {
        if (k < 0 || k > 23) {
            continue;
        }
        const int level = 8 + 10 * k;
        const int distance = SquaredDistance(red, green, blue, level, level, level);
        if (grey < 0 || distance < greyDistance) {
            grey = k;
            greyDistance = distance;
        }
    }
    // Every cube entry is lower than every grey: the cube wins a tie.
    if (greyDistance < cube) {
        return static_cast<std::uint8_t>(232 + grey);
    }
    return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

std::uint8_t NearestXterm16(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    int best = 0;
    int bestDistance = SquaredDistance(red, green, blue, kXterm16[0][0], kXterm16[0][1], kXterm16[0][2]);
    for (int i = 1; i < 16; ++i) {
        const int distance = SquaredDistance(red, green, blue, kXterm16[i][0], kXterm16[i][1], kXterm16[i][2]);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

}  // namespace holvane
