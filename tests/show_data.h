#pragma once
// The show's inputs as start-up makes them from the built data files: the two
// textures and the mask, read once for a test program and shared by every
// show state its tests make.
#include <memory>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "engine/texture/texture.h"
#include "show/show_state.h"

struct show_data {
    texture clif_texture, worms_texture;
    std::vector<uint8_t> mask = std::vector<uint8_t>(mask_bytes);
    bool complete = false;  // every file was read

    show_data() {
        const std::string dir = RAYDEMO_DATA_DIR;
        std::vector<uint8_t> clif(texture_source_bytes), worms(texture_source_bytes);
        complete = read_data_file((dir + "/loko.raw").c_str(), mask.data(), mask_bytes) &&
                   read_data_file((dir + "/clif.16").c_str(), clif.data(), texture_source_bytes) &&
                   read_data_file((dir + "/worms.16").c_str(), worms.data(), texture_source_bytes);
        prepare_textures(clif.data(), worms.data(), clif_texture, worms_texture);
    }

    // A show at its start-up values on these inputs.
    std::unique_ptr<show_state> new_show() const {
        return std::make_unique<show_state>(clif_texture, worms_texture, mask.data());
    }
};

// The one copy of the inputs, read on first use.
inline const show_data& built_show_data() {
    static const show_data data;
    return data;
}
