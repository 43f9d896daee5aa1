// Placing decoded pictures on the grid's pixels: orientation, transparency, scaling, grids of
// any size and the grid chosen for a picture's shape.
#include "placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace blockweave;

namespace {

struct image {
    int w, h;
    std::vector<std::uint32_t> px;  // 0xAARRGGBB
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

image random_image(int w, int h, unsigned seed, bool opaque = true) {
    std::mt19937 rng(seed);
    image m{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
    for (auto& p : m.px) p = opaque ? (rng() | 0xFF000000u) : rng();
    return m;
}

// The stored form of an upright picture under each EXIF orientation, made by turning and
// mirroring the picture the other way round: what a camera would have written.
image stored_form(const image& u, int orientation) {
    const bool quarter = orientation >= 5;
    image s{quarter ? u.h : u.w, quarter ? u.w : u.h, {}};
    s.px.resize(u.px.size());
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            int ux = x, uy = y;
            switch (orientation) {
                case 2: ux = u.w - 1 - x; break;                    // mirrored left to right
                case 3: ux = u.w - 1 - x, uy = u.h - 1 - y; break;  // upside down
                case 4: uy = u.h - 1 - y; break;                    // mirrored top to bottom
                case 5: ux = y, uy = x; break;                      // transposed
                case 6: ux = u.w - 1 - y, uy = x; break;            // turned a quarter to the left
                case 7: ux = u.w - 1 - y, uy = u.h - 1 - x; break;  // transverse
                case 8: ux = y, uy = u.h - 1 - x; break;            // turned a quarter to the right
                default: break;
            }
            s.px[static_cast<std::size_t>(y) * s.w + x] = u.at(ux, uy);
        }
    return s;
}

// What a decoder delivers of a stored picture: its top-left region.
decoded_picture deliver(const image& s, int orientation, int region_w, int region_h) {
    decoded_picture d;
    d.stored_width = s.w, d.stored_height = s.h, d.orientation = orientation;
    d.width = region_w, d.height = region_h;
    for (int y = 0; y < region_h; ++y)
        for (int x = 0; x < region_w; ++x) d.pixels.push_back(s.at(x, y));
    return d;
}

colour rgb(std::uint32_t p) { return unpack(p & 0xFFFFFF); }

}  // namespace

TEST(Placement, EveryOrientationComesOutUpright) {
    // Larger than the window, so the corner is a part of it, and each decoder delivers only
    // the region the corner needs.
    const image upright = random_image(700, 450, 1);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const image s = stored_form(upright, orientation);
        const stored_region region = needed_region(request_for(placement::corner), s.w, s.h, orientation);
        const picture shown = place_picture(deliver(s, orientation, region.width, region.height), placement::corner,
                                            colour{255, 255, 255});
        ASSERT_EQ(shown.width, 640);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) ASSERT_EQ(shown.at(x, y), upright.at(x, y) & 0xFFFFFF) << x << "," << y;
    }
    // The whole picture, scaled: a transposed square picture of four colours keeps them in place.
    const image quadrants{2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const image s = stored_form(quadrants, orientation);
        const picture shown = place_picture(deliver(s, orientation, 2, 2), placement::fill, colour{});
        EXPECT_EQ(shown.at(100, 50), 0xFF0000u) << orientation;
        EXPECT_EQ(shown.at(600, 50), 0x00FF00u) << orientation;
        EXPECT_EQ(shown.at(100, 350), 0x0000FFu) << orientation;
        EXPECT_EQ(shown.at(600, 350), 0xFFFFFFu) << orientation;
    }
}

TEST(Placement, TransparencyOverTheBackground) {
    const colour back{10, 200, 255};
    for (std::uint32_t a : {0u, 1u, 64u, 128u, 254u, 255u})
        for (std::uint32_t c : {0u, 77u, 255u}) {
            const std::uint32_t p = a << 24 | c << 16 | c << 8 | c;
            const colour got = rgb(composite(p, back));
            auto want = [&](int b) { return static_cast<int>(std::lround((c * a + b * (255.0 - a)) / 255.0)); };
            EXPECT_EQ(got, (colour{want(back.r), want(back.g), want(back.b)})) << a << " " << c;
        }
    // In the corner, beyond the picture's edge, is the background too.
    const image small{1, 1, {0x80000000}};
    const picture shown = place_picture(deliver(small, 1, 1, 1), placement::corner, back);
    EXPECT_EQ(rgb(shown.at(0, 0)), (colour{5, 100, 127}));  // black at 128/255 over the background
    EXPECT_EQ(rgb(shown.at(1, 0)), back);
    EXPECT_EQ(rgb(shown.at(639, 399)), back);
}

// Area averaging, read straight from its definition: each shown pixel is the mean of the source
// area under it, every source pixel weighted by the area of it that lies inside. On the classic
// grid and others, with square pixels and tall ones (the picture scaled as if that much taller).
TEST(Placement, ScalingIsAreaAveraging) {
    struct row {
        int w, h;
        placement place;
        grid_size grid = {};
        int aspect = 1000;
    } table[] = {{1300, 900, placement::fit},  {1300, 900, placement::fill}, {333, 1201, placement::fit},
                 {333, 1201, placement::fill}, {64, 43, placement::fit},     {7, 3, placement::fill},
                 {640, 400, placement::fit},   {1, 1, placement::fit},       {2001, 17, placement::fit},
                 {1300, 900, placement::fit, {1, 1}},           {333, 1201, placement::fill, {132, 50}},
                 {2001, 170, placement::fit, {40, 12}},         {640, 400, placement::fit, {80, 25}, 1200},
                 {900, 1300, placement::fill, {33, 7}, 1200},   {500, 500, placement::fit, {80, 25}, 250},
                 {300, 200, placement::fit, {17, 60}, 3999}};
    const colour back{1, 2, 3};
    for (const auto& t : table) {
        SCOPED_TRACE(std::to_string(t.w) + "×" + std::to_string(t.h) + (t.place == placement::fit ? " fit" : " fill") +
                     " on " + std::to_string(t.grid.columns) + "×" + std::to_string(t.grid.rows) + ", aspect " +
                     std::to_string(t.aspect));
        const image src = random_image(t.w, t.h, static_cast<unsigned>(t.w * 7 + t.h), false);
        const picture shown = place_picture(deliver(src, 1, t.w, t.h), t.place, back, t.grid, t.aspect);
        const int bw = t.grid.columns * 8, bh = t.grid.rows * 16;
        ASSERT_EQ(shown.width, bw);
        ASSERT_EQ(shown.height, bh);
        // Scaled size, and where it lands: the picture as tall as its pixels make it.
        const double tall = t.h * (t.aspect / 1000.0);
        const double s = t.place == placement::fit ? std::min(bw / double(t.w), bh / tall) : std::max(bw / double(t.w), bh / tall);
        const int sw = std::max(1, static_cast<int>(std::lround(t.w * s))),
                  sh = std::max(1, static_cast<int>(std::lround(tall * s)));
        EXPECT_TRUE(sw == bw || sh == bh) << sw << "×" << sh;
        const int ox = (bw - sw) / 2, oy = (bh - sh) / 2;  // negative when cut (fill)
        const double fx = static_cast<double>(t.w) / sw, fy = static_cast<double>(t.h) / sh;
        for (int y = 0; y < bh; y += 7)
            for (int x = 0; x < bw; x += 5) {
                const int u = x - ox, v = y - oy;
                if (u < 0 || v < 0 || u >= sw || v >= sh) {
                    ASSERT_EQ(rgb(shown.at(x, y)), back) << x << "," << y;
                    continue;
                }
                double sum[3] = {0, 0, 0};
                for (int j = static_cast<int>(v * fy); j < std::min(t.h, static_cast<int>(std::ceil((v + 1) * fy)));
                     ++j)
                    for (int i = static_cast<int>(u * fx); i < std::min(t.w, static_cast<int>(std::ceil((u + 1) * fx)));
                         ++i) {
                        const double area = (std::min(i + 1.0, (u + 1) * fx) - std::max<double>(i, u * fx)) *
                            (std::min(j + 1.0, (v + 1) * fy) - std::max<double>(j, v * fy));
                        const colour c = rgb(composite(src.at(i, j), back));
                        sum[0] += area * c.r, sum[1] += area * c.g, sum[2] += area * c.b;
                    }
                // The mean rounded to the nearest; only a mean within 0.01 of a half may go either
                // way (the scaling adds up in single precision).
                const colour got = rgb(shown.at(x, y));
                const int got_at[3] = {got.r, got.g, got.b};
                for (int k = 0; k < 3; ++k) {
                    const double mean = sum[k] / (fx * fy);
                    const bool near_half = std::abs(mean - std::floor(mean) - 0.5) < 0.01;
                    ASSERT_NEAR(got_at[k], std::lround(mean), near_half ? 1 : 0)
                        << x << "," << y << ": the mean is " << mean;
                }
            }
    }
}

TEST(Placement, ShrunkWhileDecodingStillFillsTheSameBox) {
    // A decoder that shrank a 1300×900 picture to 1/2 delivers 650×450; the picture is placed at
    // the full picture's scaled size.
    EXPECT_EQ(allowed_shrink(request_for(placement::fit), 1300, 900, 1), 2);
    EXPECT_EQ(allowed_shrink(request_for(placement::fill), 1300, 900, 1), 2);
    EXPECT_EQ(allowed_shrink(request_for(placement::corner), 1300, 900, 1), 1);
    EXPECT_EQ(allowed_shrink(request_for(placement::fit), 8000, 6000, 1), 15);  // 533×400
    EXPECT_EQ(allowed_shrink(request_for(placement::fit), 6000, 8000, 6), 15);  // turned: 8000×6000 upright
    const image half = random_image(650, 450, 3);
    decoded_picture d = deliver(half, 1, 650, 450);
    d.stored_width = 1300, d.stored_height = 900, d.shrink = 2;
    const picture shown = place_picture(d, placement::fit, colour{255, 255, 255});
    // 1300×900 fits as 578×400 (578 = 1300·400/900 rounded), centred: 31 columns of background each side.
    EXPECT_EQ(scaled_size(request_for(placement::fit), 1300, 900).width, 578);
    EXPECT_EQ(shown.at(30, 200), 0xFFFFFFu);
    EXPECT_EQ(shown.at(31 + 578, 200), 0xFFFFFFu);
    EXPECT_NE(shown.at(31, 200), 0xFFFFFFu);
    EXPECT_NE(shown.at(31 + 577, 200), 0xFFFFFFu);
}

// A picture of one colour shows exactly that colour wherever it shows, shrunk or enlarged by any
// factor, and the background exactly around it: no pixel a level darker for weights that add up
// to a little less than one.
TEST(Placement, FlatColoursStayExactWhenScaled) {
    const colour back{1, 2, 3};
    // Components where cutting down and rounding differ, and the ends of the range.
    const std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0x010203, 0x7F8081, 0xC8641E, 0xFEFDFC, 0x123456};
    for (auto [w, h] : {std::pair{1300, 900}, {37, 23}, {333, 1201}, {2001, 17}})
        for (placement place : {placement::fit, placement::fill}) {
            const double s = place == placement::fit ? std::min(640.0 / w, 400.0 / h) : std::max(640.0 / w, 400.0 / h);
            const int sw = std::min(640, std::max(1, static_cast<int>(std::lround(w * s)))),
                      sh = std::min(400, std::max(1, static_cast<int>(std::lround(h * s))));
            const int ox = (640 - sw) / 2, oy = (400 - sh) / 2;
            for (std::uint32_t c : colours) {
                char name[48];
                std::snprintf(name, sizeof name, "%d×%d %s, colour %06x", w, h,
                              place == placement::fit ? "fit" : "fill", c);
                SCOPED_TRACE(name);
                const image flat{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0xFF000000u | c)};
                const picture shown = place_picture(deliver(flat, 1, w, h), place, back);
                int wrong = 0;
                for (int y = 0; y < 400; ++y)
                    for (int x = 0; x < 640; ++x) {
                        const bool inside = x >= ox && x < ox + sw && y >= oy && y < oy + sh;
                        const std::uint32_t want = inside ? c : pack(back);
                        if (shown.at(x, y) != want && ++wrong <= 3)
                            ADD_FAILURE() << "at (" << x << ", " << y << "): " << std::hex << shown.at(x, y)
                                          << " instead of " << want;
                    }
                EXPECT_EQ(wrong, 0);
            }
        }
}

// The grid chosen for a picture's shape: --size COLUMNS keeps the columns and takes the rows the
// picture needs; a terminal's size is a bound on both; at full scale the rows (and columns) cover
// the picture; the limits hold whatever the picture.
TEST(Placement, GridFollowsThePictureShape) {
    using shape = grid_request::shape;
    const struct {
        grid_request request;
        placement place;
        int aspect;
        pixel_size picture;
        grid_size want;
    } table[] = {
        {{shape::fixed, {80, 25}}, placement::fit, 1000, {256, 640}, {80, 25}},
        {{shape::rows_follow, {80, 0}}, placement::fit, 1000, {256, 640}, {80, 100}},    // 640·640/256 = 1600 px
        {{shape::rows_follow, {80, 0}}, placement::fill, 1000, {640, 400}, {80, 25}},
        {{shape::rows_follow, {80, 0}}, placement::fit, 1200, {640, 400}, {80, 30}},     // 400·1.2 = 480 px
        {{shape::rows_follow, {120, 0}}, placement::fit, 1000, {2000, 250}, {120, 8}},   // 120 px: 7.5 rows
        {{shape::rows_follow, {80, 0}}, placement::fit, 1000, {5000, 10}, {80, 1}},      // never none
        {{shape::rows_follow, {80, 0}}, placement::fit, 1000, {10, 30000}, {80, 1000}},  // at most 1000
        {{shape::rows_follow, {600, 0}}, placement::fit, 1000, {100, 1000}, {600, 436}}, // at most 262144 cells
        {{shape::rows_follow, {80, 0}}, placement::corner, 1000, {300, 1000}, {80, 63}},  // 1000 px: 62.5 rows
        {{shape::within, {200, 49}}, placement::fit, 1000, {4000, 3000}, {131, 49}},     // as high as it may be
        {{shape::within, {100, 59}}, placement::fit, 1000, {4000, 1000}, {100, 13}},     // as wide
        {{shape::within, {100, 59}}, placement::fill, 1000, {4000, 1000}, {100, 13}},
        {{shape::within, {60, 19}}, placement::fit, 1000, {600, 900}, {25, 19}},
        {{shape::within, {100, 40}}, placement::corner, 1000, {300, 200}, {38, 13}},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(std::to_string(t.picture.width) + "×" + std::to_string(t.picture.height) + " in " +
                     std::to_string(t.request.size.columns) + "×" + std::to_string(t.request.size.rows));
        const grid_size got = choose_grid(t.request, t.place, t.aspect, t.picture);
        EXPECT_EQ(got.columns, t.want.columns);
        EXPECT_EQ(got.rows, t.want.rows);
        EXPECT_TRUE(grid_allowed(got.columns, got.rows));
        // The decoders were asked for no less than the chosen grid shows.
        const grid_size most = largest_grid(t.request);
        EXPECT_LE(got.columns, most.columns);
        EXPECT_LE(got.rows, most.rows);
    }
}
