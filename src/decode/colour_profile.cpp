#include "colour_profile.h"

#include "lazy_library.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace blockweave {
namespace {

// clang-format off
#define BLOCKWEAVE_LCMS_FUNCTIONS(X)                                                                            \
    X(cmsBuildGamma) X(cmsBuildParametricToneCurve) X(cmsCloseProfile) X(cmsCreateRGBProfile) X(cmsCreate_sRGBProfile) \
    X(cmsCreateTransform) X(cmsDeleteTransform) X(cmsDoTransform) X(cmsFreeToneCurve)          \
    X(cmsOpenProfileFromMem) X(cmsSetLogErrorHandler)
BLOCKWEAVE_LCMS_FUNCTIONS(BLOCKWEAVE_LAZY_POINTER)
// clang-format on

void quiet(cmsContext, cmsUInt32Number, const char*) {}

const std::string& lcms_problem() {
    static const std::string problem = [] {
        std::string p = open_lazy_library(BLOCKWEAVE_LCMS_LIBRARY, "the colour library", [](void* library, std::string& missing) {
            BLOCKWEAVE_LCMS_FUNCTIONS(BLOCKWEAVE_LAZY_LOOKUP)
        });
        if (p.empty()) cmsSetLogErrorHandler(quiet);  // failures are told through the results
        return p;
    }();
    return problem;
}

struct profile {
    cmsHPROFILE p = nullptr;
    ~profile() {
        if (p != nullptr) cmsCloseProfile(p);
    }
};

bool near(double a, double b) { return std::fabs(a - b) < 0.0005; }

// An RGB profile from primaries and a curve.
cmsHPROFILE described_profile(const colour_description& c) {
    const colour_primaries& p = c.primaries;
    const cmsCIExyY white{p.white[0], p.white[1], 1.0};
    const cmsCIExyYTRIPLE primaries{{p.red[0], p.red[1], 1.0}, {p.green[0], p.green[1], 1.0}, {p.blue[0], p.blue[1], 1.0}};
    cmsToneCurve* curve = nullptr;
    switch (c.curve) {
        case transfer_curve::srgb: {
            const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            curve = cmsBuildParametricToneCurve(nullptr, 4, params);
            break;
        }
        case transfer_curve::bt709: {
            const double params[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            curve = cmsBuildParametricToneCurve(nullptr, 4, params);
            break;
        }
        case transfer_curve::power: curve = cmsBuildGamma(nullptr, c.exponent); break;
        case transfer_curve::linear: curve = cmsBuildGamma(nullptr, 1.0); break;
    }
    if (curve == nullptr) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE made = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return made;
}

}  // namespace

bool colour_description::is_srgb() const {
    if (!icc.empty()) return false;
    if (!described) return true;
    const colour_primaries s;
    const colour_primaries& p = primaries;
    return curve == transfer_curve::srgb && near(p.white[0], s.white[0]) && near(p.white[1], s.white[1]) &&
        near(p.red[0], s.red[0]) && near(p.red[1], s.red[1]) && near(p.green[0], s.green[0]) &&
        near(p.green[1], s.green[1]) && near(p.blue[0], s.blue[0]) && near(p.blue[1], s.blue[1]);
}

colour_description nclx_colours(int primaries_code, int transfer_code) {
    colour_description c;
    c.described = true;
    colour_primaries& p = c.primaries;
    switch (primaries_code) {
        case 9:  // BT.2020
            p = {{0.3127, 0.3290}, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
            break;
        case 11:  // DCI-P3 (SMPTE RP 431-2)
            p = {{0.314, 0.351}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
            break;
        case 12:  // Display P3 (SMPTE EG 432-1)
            p = {{0.3127, 0.3290}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
            break;
        case 5:  // BT.601 625 lines
            p = {{0.3127, 0.3290}, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}};
            break;
        case 6:  // BT.601 525 lines
        case 7:
            p = {{0.3127, 0.3290}, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}};
            break;
        default: break;  // 1 (BT.709, sRGB's), 2 (unspecified) and the rest
    }
    switch (transfer_code) {
        case 1:
        case 6:
        case 14:
        case 15: c.curve = transfer_curve::bt709; break;
        case 4:
            c.curve = transfer_curve::power;
            c.exponent = 2.2;
            break;
        case 5:
            c.curve = transfer_curve::power;
            c.exponent = 2.8;
            break;
        case 8: c.curve = transfer_curve::linear; break;
        default: c.curve = transfer_curve::srgb; break;  // 13 (sRGB), 2 (unspecified) and the rest
    }
    return c;
}

srgb_converter::srgb_converter(const colour_description& colours, sample_layout layout, std::string& warning) {
    const bool cmyk = layout != sample_layout::bgra;
    if (colours.is_srgb() && !cmyk) return;
    if (colours.icc.empty() && !colours.described) return;  // CMYK without a profile: the plain rule
    if (!lcms_problem().empty()) {
        warning = lcms_problem() + ": its colours are taken as sRGB";
        return;
    }
    profile from, to;
    from.p = colours.icc.empty() ? described_profile(colours)
                                 : cmsOpenProfileFromMem(colours.icc.data(), static_cast<cmsUInt32Number>(colours.icc.size()));
    if (from.p == nullptr) {
        warning = "its colour profile cannot be read: its colours are taken as they are";
        return;
    }
    // The colour space, from the profile's header (bytes 16 to 19) as a number: any value may be
    // there, not only those the library's enumeration names.
    const std::uint32_t space = colours.icc.size() < 20
        ? std::uint32_t{cmsSigRgbData}
        : std::uint32_t{colours.icc[16]} << 24 | std::uint32_t{colours.icc[17]} << 16 |
            std::uint32_t{colours.icc[18]} << 8 | colours.icc[19];
    cmsUInt32Number in_format = 0;
    if (space == cmsSigRgbData && !cmyk)
        in_format = TYPE_BGRA_8;
    else if (space == cmsSigGrayData && !cmyk)
        in_format = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
    else if (space == cmsSigCmykData && cmyk)
        in_format = layout == sample_layout::cmyk ? TYPE_CMYK_8 : TYPE_CMYK_8_REV;
    if (in_format == 0) {
        warning = "its colour profile does not suit its samples: its colours are taken as they are";
        return;
    }
    to.p = cmsCreate_sRGBProfile();
    if (to.p == nullptr) return;
    // Print profiles (CMYK) are tables: the library's precomputed grid over four inputs is off by
    // up to 10 levels (14 with its default size) from the exact conversion, so CMYK is converted
    // exactly, about 4 million pixels a second: a default run's corner in a tenth of a second.
    // Matrix-shaper RGB and grey profiles stay within a level precomputed.
    transform_ = cmsCreateTransform(from.p, in_format, to.p, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                    cmsFLAGS_BLACKPOINTCOMPENSATION | (cmyk ? cmsFLAGS_NOOPTIMIZE : 0));
    if (transform_ == nullptr) warning = "its colour profile cannot be used: its colours are taken as they are";
}

srgb_converter::~srgb_converter() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
}

void srgb_converter::convert(const void* in, std::uint32_t* out, std::size_t n) const {
    // At most a row's worth of pixels at a time: the library counts them in 32 bits.
    constexpr std::size_t step = std::size_t{1} << 20;
    const auto* from = static_cast<const std::uint8_t*>(in);  // 4 bytes a pixel in every layout
    for (std::size_t done = 0; done < n; done += step) {
        const std::size_t k = std::min(step, n - done);
        cmsDoTransform(transform_, from + done * 4, out + done, static_cast<cmsUInt32Number>(k));
    }
}

void convert_to_srgb(decoded_picture& out, const colour_description& colours, const decode_request& request) {
    if (request.file_colours || colours.is_srgb() || out.pixels.empty()) return;
    std::string warning;
    const srgb_converter converter(colours, sample_layout::bgra, warning);
    if (converter.active()) converter.convert(out.pixels.data(), out.pixels.data(), out.pixels.size());
    if (!warning.empty() && out.warning.empty()) out.warning = warning;
}

}  // namespace blockweave
