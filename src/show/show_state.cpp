#include "show/show_state.h"

#include <cstring>
#include <functional>

#include "show/scene_content.h"

show_state::show_state(const texture& clif, const texture& worms, const uint8_t* mask) : show_record{} {
    clif_texture = &clif;
    worms_texture = &worms;
    if (mask) std::memcpy(mask_data, mask, sizeof mask_data);
    reset();
}

show_state::show_state(const show_state& other) : show_record(other) { move_pointers_from(other); }

show_state& show_state::operator=(const show_state& other) {
    show_record::operator=(other);
    move_pointers_from(other);
    return *this;
}

void show_state::reset() {
    const texture* const clif = clif_texture;
    const texture* const worms = worms_texture;
    // Everything but the mask's bytes, which frames in flight may still read.
    show_record& r = *this;
    const timeline tl_at_start{};
    r.tl = tl_at_start;
    cur_scene = nullptr;
    cam_roll = 0.0f;
    fov_scale = 0.9f;
    mask_image = nullptr;
    glow_mode = 0;
    quit_flag = 0;
    for (light& l : light_table) l = light{};
    anim_phase = 0.0f;
    cam_drop = 0.0f;
    eye1 = target1 = eye2 = target2 = eye3 = target3 = eye4 = target4 = eye5 = target5 = vec3{};
    lamp12 = lamp3 = lamp4 = lamp5 = lamp_zero = vec3{};
    for (sphere& s : spheres3) s = sphere{};
    for (sphere& s : spheres4) s = sphere{};
    spin_frame = xform{};
    clif_texture = clif;
    worms_texture = worms;
    scene_content_start(*this);
}

namespace {

// p, if it points into the record `from`, moved to the same place in `to`.
template <class T>
void move_pointer(T*& p, const show_record& from, show_record& to) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(&from);
    const auto* const at = reinterpret_cast<const unsigned char*>(p);
    if (!std::less_equal<>{}(begin, at) || !std::less<>{}(at, begin + sizeof from)) return;
    p = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(&to) + (at - begin));
}

}  // namespace

// Every pointer of the record that may point into it: the current scene and
// the mask, and what the scene content points at. The timeline points into
// the show script, the materials at the textures, the descriptions' clip
// planes into constant tables: those stay.
void show_state::move_pointers_from(const show_record& other) {
    show_record& to = *this;
    auto move = [&](auto*& p) { move_pointer(p, other, to); };
    move(cur_scene);
    move(mask_image);
    auto move_descs = [&](auto& descs) {
        for (quadricdesc& d : descs) {
            move(d.material);
            move(d.transform);
        }
    };
    move_descs(scene1_descs);
    move_descs(scene2_descs);
    move_descs(scene3_descs);
    move_descs(scene4_descs);
    move_descs(scene5_descs);
    auto move_connectors = [&](auto& connectors) {
        for (connector& c : connectors) {
            move(c.first);
            move(c.second);
        }
    };
    move_connectors(scene3_connectors);
    move_connectors(scene4_connectors);
    for (scene* s : {&scene1, &scene2, &scene3, &scene4, &scene5}) {
        move(s->spheres_begin);
        move(s->spheres_end);
        move(s->connectors_begin);
        move(s->connectors_end);
        move(s->material);
        move(s->descs_begin);
        move(s->descs_end);
        move(s->eye);
        move(s->target);
        move(s->light0);
        move(s->light1);
    }
}
