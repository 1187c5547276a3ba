// The data files as start-up reads them and as the show consumes them: the
// input as the first texture source, what follows its first 2048 bytes as the
// second, both upsampled to 256 x 256; and the input as the mask, applied to
// a picture.
#include <cstdint>
#include <cstring>

#include "app/lifecycle.h"
#include "engine/picture/display_conversion.h"
#include "engine/texture/texture.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_file first, second;
    static uint8_t clif_source[texture_source_bytes], worms_source[texture_source_bytes], mask[320 * 200];
    static texture clif, worms;
    static uint16_t picture[320 * 200];
    std::string path = first.hold(data, size);
    size_t rest = size > texture_source_bytes ? size - texture_source_bytes : 0;
    std::string after = second.hold(data + (size - rest), rest);

    if (!read_data_file(path.c_str(), clif_source, sizeof clif_source)) return 0;
    read_data_file(after.c_str(), worms_source, sizeof worms_source);
    prepare_textures(clif_source, worms_source, clif, worms);

    read_data_file(path.c_str(), mask, sizeof mask);
    std::memset(picture, 0xA5, sizeof picture);
    mask_layout design;
    mask_layout_setup(design, 320, 200);
    apply_mask(mask, design, picture);
    for (size_t i = 0; i < 320 * 200; ++i)
        if (picture[i] != (mask[i] == 0xFF ? 0xA5A5 : 0)) __builtin_trap();  // the mask is all or nothing
    return 0;
}
