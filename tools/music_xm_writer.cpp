#include "music_xm_writer.h"

#include <algorithm>
#include <cstddef>

namespace {

// Little-endian byte appender.
struct byte_out {
    std::vector<uint8_t>& bytes;
    void u8(unsigned v) { bytes.push_back(uint8_t(v)); }
    void u16(unsigned v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); }
    void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    // A fixed-width text field, cut or padded with zeros.
    void text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

// Packed cell: a flag byte (bit 7 set, bits 0-4 say which fields follow)
// followed by the present fields. Empty cells shrink to the single byte 0x80.
void put_cell(byte_out& out, const xm_cell& c) {
    unsigned flags = 0x80;
    if (c.note) flags |= 0x01;
    if (c.instrument) flags |= 0x02;
    if (c.volume) flags |= 0x04;
    if (c.effect) flags |= 0x08;
    if (c.param) flags |= 0x10;
    if (flags == 0x9F) {  // all five present: the unpacked form is as short
        out.u8(c.note); out.u8(c.instrument); out.u8(c.volume); out.u8(c.effect); out.u8(c.param);
        return;
    }
    out.u8(flags);
    if (c.note) out.u8(c.note);
    if (c.instrument) out.u8(c.instrument);
    if (c.volume) out.u8(c.volume);
    if (c.effect) out.u8(c.effect);
    if (c.param) out.u8(c.param);
}

void put_pattern(byte_out& out, const xm_pattern& p, int channels) {
    std::vector<uint8_t> packed;
    byte_out body{packed};
    for (int i = 0; i < p.rows * channels; ++i) put_cell(body, p.cells[size_t(i)]);
    out.u32(9);  // pattern header length
    out.u8(0);   // packing type
    out.u16(unsigned(p.rows));
    out.u16(unsigned(packed.size()));
    out.bytes.insert(out.bytes.end(), packed.begin(), packed.end());
}

void put_envelope_points(byte_out& out, const xm_envelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        xm_envpoint p = i < e.points.size() ? e.points[i] : xm_envpoint{};
        out.u16(p.x);
        out.u16(p.y);
    }
}

unsigned envelope_type(const xm_envelope& e) {
    if (e.points.empty()) return 0;
    unsigned t = 1;
    if (e.sustain >= 0) t |= 2;
    if (e.loop_start >= 0 && e.loop_end >= 0) t |= 4;
    return t;
}

unsigned point_index(int i) { return i < 0 ? 0 : unsigned(i); }

void put_instrument(byte_out& out, const xm_instrument& ins) {
    const xm_sample& s = ins.sample;
    const xm_envelope& ve = ins.volume_envelope;
    const xm_envelope& pe = ins.panning_envelope;
    size_t start = out.bytes.size();
    out.u32(263);  // instrument header size
    out.text(ins.name, 22);
    out.u8(0);     // type
    out.u16(1);    // one sample
    out.u32(40);   // sample header size
    out.zeros(96); // every key plays sample 0
    put_envelope_points(out, ve);
    put_envelope_points(out, pe);
    out.u8(unsigned(std::min<size_t>(ve.points.size(), 12)));
    out.u8(unsigned(std::min<size_t>(pe.points.size(), 12)));
    out.u8(point_index(ve.sustain));
    out.u8(point_index(ve.loop_start));
    out.u8(point_index(ve.loop_end));
    out.u8(point_index(pe.sustain));
    out.u8(point_index(pe.loop_start));
    out.u8(point_index(pe.loop_end));
    out.u8(envelope_type(ve));
    out.u8(envelope_type(pe));
    out.u8(ins.vibrato_type);
    out.u8(ins.vibrato_sweep);
    out.u8(ins.vibrato_depth);
    out.u8(ins.vibrato_rate);
    out.u16(ins.fadeout);
    out.zeros(263 - (out.bytes.size() - start));  // reserved

    // Sample header: lengths in bytes for 16-bit data.
    uint32_t frames = uint32_t(s.data.size());
    bool looped = s.loop != xm_loop::none && s.loop_length > 0;
    out.u32(frames * 2);
    out.u32(looped ? s.loop_start * 2 : 0);
    out.u32(looped ? s.loop_length * 2 : 0);
    out.u8(std::min<unsigned>(s.volume, 64));
    out.u8(uint8_t(s.finetune));
    out.u8((looped ? unsigned(s.loop) : 0) | 0x10);  // 16-bit
    out.u8(s.panning);
    out.u8(uint8_t(s.relative_note));
    out.u8(0);
    out.text(s.name, 22);

    // Sample data: differences between successive values, wrapping in 16 bits.
    uint16_t prev = 0;
    for (int16_t v : s.data) {
        uint16_t cur = uint16_t(v);
        out.u16(uint16_t(cur - prev));
        prev = cur;
    }
}

}  // namespace

std::vector<uint8_t> xm_write(const xm_module& m) {
    std::vector<uint8_t> bytes;
    byte_out out{bytes};
    out.text("Extended Module: ", 17);
    out.text(m.name, 20);
    out.u8(0x1A);
    out.text(m.tracker, 20);
    out.u16(0x0104);
    out.u32(276);  // header size from this field on, order table included
    out.u16(unsigned(m.orders.size()));
    out.u16(unsigned(m.restart));
    out.u16(unsigned(m.channels));
    out.u16(unsigned(m.patterns.size()));
    out.u16(unsigned(m.instruments.size()));
    out.u16(m.linear_frequencies ? 1 : 0);
    out.u16(unsigned(m.speed));
    out.u16(unsigned(m.bpm));
    for (size_t i = 0; i < 256; ++i) out.u8(i < m.orders.size() ? m.orders[i] : 0);
    for (const xm_pattern& p : m.patterns) put_pattern(out, p, m.channels);
    for (const xm_instrument& ins : m.instruments) put_instrument(out, ins);
    return bytes;
}
