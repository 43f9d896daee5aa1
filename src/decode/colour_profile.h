// Pictures in the colours their files describe, converted to sRGB (lcms2, loaded on first use).
//
// A file describes its colours by an embedded ICC profile (JPEG APP2, PNG iCCP, WebP ICCP, TIFF,
// HEIF/AVIF), or by primaries and a transfer curve (PNG cHRM and gAMA, the nclx box of HEIF and
// AVIF); a file that says nothing is sRGB, and is never touched. The intent is relative
// colorimetric with black point compensation: colours inside sRGB keep their exact values (a
// photo converted from sRGB to Adobe RGB or Display P3 comes back as it was), those outside it are
// clipped to its edge, and a print profile's black (CMYK) becomes the screen's black instead of a
// grey. Perceptual would change in-gamut colours by whatever table each profile's maker chose,
// and most photo profiles (matrix-shaper RGB) have no perceptual table at all.
#pragma once

#include "decode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace blockweave {

// The largest ICC profile read from a file.
constexpr std::size_t max_profile_bytes = std::size_t{4} << 20;

// Primaries and white point as CIE xy, and the curve from samples to light.
struct colour_primaries {
    double white[2] = {0.3127, 0.3290};
    double red[2] = {0.64, 0.33}, green[2] = {0.30, 0.60}, blue[2] = {0.15, 0.06};
};
enum class transfer_curve { srgb, bt709, power, linear };

struct colour_description {
    std::vector<std::uint8_t> icc;  // an embedded ICC profile; when present the rest is not used
    bool described = false;         // true: the primaries and curve below describe the samples
    colour_primaries primaries;
    transfer_curve curve = transfer_curve::srgb;
    double exponent = 2.2;  // transfer_curve::power: light = sample ^ exponent

    bool is_srgb() const;
};

// The primaries and curve an nclx colour description names by its ISO/IEC 23091-2 codes (as in
// HEIF, AVIF and video); codes not known here are taken as sRGB's.
colour_description nclx_colours(int primaries_code, int transfer_code);

// The samples a converter takes.
enum class sample_layout {
    bgra,           // 0xAARRGGBB words: RGB, or grey (R = G = B) under a grey profile; alpha kept
    cmyk,           // 4 bytes of ink, 255 is full ink
    cmyk_inverted,  // 4 bytes, 255 is no ink (Adobe's JPEG files)
};

// A conversion from a picture's colours to sRGB 0xAARRGGBB words.
class srgb_converter {
public:
    // `warning` is set when the profile cannot be read or does not suit the samples; the converter
    // is then inactive and the samples are taken as sRGB.
    srgb_converter(const colour_description& colours, sample_layout layout, std::string& warning);
    ~srgb_converter();
    srgb_converter(const srgb_converter&) = delete;
    srgb_converter& operator=(const srgb_converter&) = delete;

    // False when there is nothing to convert (sRGB) or nothing could be made.
    bool active() const { return transform_ != nullptr; }
    // Converts n pixels from `in` (bgra: may be `out` itself) to `out`; alpha is left as `out` has it.
    void convert(const void* in, std::uint32_t* out, std::size_t n) const;

private:
    void* transform_ = nullptr;
};

// Converts the decoded pixels, in place, from `colours` to sRGB, unless the request asks for the
// file's own colours; a profile that cannot be used leaves them as they are, with a warning in
// out.warning.
void convert_to_srgb(decoded_picture& out, const colour_description& colours, const decode_request& request);

}  // namespace blockweave
