// Procedural textures on a 64 x 64 torus. Every quantity is periodic over the
// tile (lattice indices and distances wrap), so the right edge continues into
// the left and the bottom into the top. The bytes depend only on integer
// hashing and on +, -, *, /, floor and sqrt in double, which IEEE 754 rounds
// the same everywhere (the build keeps -ffp-contract=off); no libm sin/cos/exp.
#include "texture_gen.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int n = texgen_size;
constexpr double pi = 3.14159265358979323846;

using field = std::array<double, n * n>;  // one value per texel, index y * 64 + x

int wrap_index(int i, int m) { return ((i % m) + m) % m; }

// Wraps a coordinate difference on a torus of circumference m into [-m/2, m/2).
double wrap_delta(double d, double m) { return d - m * std::floor(d / m + 0.5); }

// Integer hash of a lattice point (a lowbias32-style finaliser): the only
// source of randomness for the noise.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Uniform in [0, 1) from 24 hash bits.
double hash_unit(uint32_t x, uint32_t y, uint32_t seed) {
    return (hash3(x, y, seed) >> 8) * (1.0 / 16777216.0);
}

// Sequential generator for the worm paths (splitmix-style).
struct rng {
    uint32_t state;
    uint32_t next() {
        state += 0x9e3779b9u;
        uint32_t z = state;
        z = (z ^ (z >> 16)) * 0x85ebca6bu;
        z = (z ^ (z >> 13)) * 0xc2b2ae35u;
        return z ^ (z >> 16);
    }
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// sin by range reduction and a Taylor polynomial: accurate to ~1e-6, which is
// plenty for shapes, and free of libm version differences.
double poly_sin(double x) {
    x -= 2 * pi * std::floor(x / (2 * pi) + 0.5);  // [-pi, pi)
    if (x > pi / 2) x = pi - x;
    if (x < -pi / 2) x = -pi - x;
    double x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110)))));
}
double poly_cos(double x) { return poly_sin(x + pi / 2); }

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Gradient noise with `cells` lattice cells across the tile, roughly in
// [0, 1); the lattice wraps, so the noise is periodic over 64 texels.
double gradient_noise(double x, double y, int cells, uint32_t seed) {
    double fx = x * cells / n, fy = y * cells / n;
    double ix = std::floor(fx), iy = std::floor(fy);
    double tx = fx - ix, ty = fy - iy;
    int x0 = wrap_index(int(ix), cells), y0 = wrap_index(int(iy), cells);
    auto corner = [&](int cx, int cy, double ox, double oy) {
        double gx = 2 * hash_unit(cx % cells, cy % cells, seed) - 1;
        double gy = 2 * hash_unit(cx % cells, cy % cells, seed + 1) - 1;
        return gx * ox + gy * oy;
    };
    double a = corner(x0, y0, tx, ty), b = corner(x0 + 1, y0, tx - 1, ty);
    double c = corner(x0, y0 + 1, tx, ty - 1), d = corner(x0 + 1, y0 + 1, tx - 1, ty - 1);
    double sx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    double sy = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    double top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return 0.5 + (top + (bottom - top) * sy);
}

// Fractal sum of gradient noise, octaves doubling the lattice, normalised to [0, 1).
double fbm(double x, double y, int cells, int octaves, uint32_t seed) {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * gradient_noise(x, y, cells << o, seed + 977u * o);
        norm += amp;
        amp *= 0.5;
    }
    return sum / norm;
}

// Nearest and second-nearest feature point of a jittered grid of points,
// cells_x across and cells_y down the tile (periodic Worley noise); unequal
// counts stretch the cells. Distances in texels.
struct cell_hit {
    double f1, f2;   // distance to the nearest and the second-nearest point
    double dx, dy;   // offset from the nearest point, texels
    uint32_t id;     // index of the nearest point's cell
};

cell_hit worley(double x, double y, int cells_x, int cells_y, uint32_t seed) {
    double scale_x = double(n) / cells_x, scale_y = double(n) / cells_y;
    double fx = x / scale_x, fy = y / scale_y;
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    cell_hit hit{1e9, 1e9, 0, 0, 0};
    for (int oy = -2; oy <= 2; ++oy)
        for (int ox = -2; ox <= 2; ++ox) {
            int cx = ix + ox, cy = iy + oy;
            int wx = wrap_index(cx, cells_x), wy = wrap_index(cy, cells_y);
            double px = cx + 0.1 + 0.8 * hash_unit(wx, wy, seed);
            double py = cy + 0.1 + 0.8 * hash_unit(wx, wy, seed + 1);
            double dx = (fx - px) * scale_x, dy = (fy - py) * scale_y;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d < hit.f1) {
                hit.f2 = hit.f1;
                hit = {d, hit.f2, dx, dy, uint32_t(wy * cells_x + wx)};
            } else if (d < hit.f2) {
                hit.f2 = d;
            }
        }
    return hit;
}

double at(const field& f, int x, int y) { return f[wrap_index(y, n) * n + wrap_index(x, n)]; }

// Maps values to 0-15 by stretching the range between two percentiles; the
// extremes clamp, so both 0 and 15 always occur. Value-based (not rank-based),
// so equal values stay equal. Packs two texels a byte, low nibble first.
std::vector<uint8_t> quantize(const field& f, double low_pct, double high_pct) {
    field sorted = f;
    std::sort(sorted.begin(), sorted.end());
    double lo = sorted[int(low_pct * (n * n - 1))];
    double hi = sorted[int(high_pct * (n * n - 1))];
    std::vector<uint8_t> bytes(texgen_bytes);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int level = int(std::floor((f[y * n + x] - lo) / (hi - lo) * 16));
            level = std::clamp(level, 0, 15);
            bytes[y * 32 + x / 2] |= uint8_t(x % 2 == 0 ? level : level << 4);
        }
    return bytes;
}

// ---- clif: terraced, fissured rock lit from the upper left ----------------

constexpr uint32_t clif_seed = 0xc11f5eedu;

// Height of one set of facets: each Worley cell is a tilted plane.
double facets(const cell_hit& c, double tilt, uint32_t seed) {
    double sx = tilt * (2 * hash_unit(c.id, 1, seed) - 1);
    double sy = tilt * (2 * hash_unit(c.id, 2, seed) - 1);
    return hash_unit(c.id, 3, seed) + sx * c.dx + sy * c.dy;
}

// Height of the rock surface; the relief is domain-warped so that ledges and
// facets come out irregular.
double clif_height(double x, double y) {
    double wx = x + 6.0 * (fbm(x, y, 3, 3, clif_seed + 10) - 0.5);
    double wy = y + 6.0 * (fbm(x, y, 3, 3, clif_seed + 20) - 0.5);
    // Terraces: the broad relief rises in ledges with steep risers.
    double relief = 7 * fbm(wx, wy, 2, 3, clif_seed + 30);
    double step = std::floor(relief);
    double h = step + smoothstep((relief - step - 0.6) / 0.4);
    // A few fissures where another noise crosses its middle.
    double ridge = std::abs(fbm(wx, wy, 3, 2, clif_seed + 50) - 0.5);
    h -= 1.2 * (1 - smoothstep(ridge / 0.035));
    // Chipped facets, a little wider than tall, and fine grain.
    cell_hit chip = worley(wx, wy, 6, 7, clif_seed + 40);
    h += 0.7 * facets(chip, 0.10, clif_seed + 40);
    h += 1.0 * fbm(x, y, 6, 3, clif_seed + 60);
    return 0.3 * h;
}

}  // namespace

std::vector<uint8_t> make_clif_texture() {
    field height{}, tone{}, out{};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            height[y * n + x] = clif_height(x, y);
            tone[y * n + x] = fbm(x, y, 2, 3, clif_seed + 70);
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Light from the upper left: brighter where the surface rises towards
            // the lower right, darker in cracks (they sit low).
            double slope = at(height, x + 1, y + 1) - at(height, x - 1, y - 1);
            double h = height[y * n + x];
            double shade = 0.55 + 0.9 * slope + 0.25 * h;
            double albedo = 0.7 + 0.6 * tone[y * n + x];
            out[y * n + x] = albedo * shade;
        }
    return quantize(out, 0.01, 0.99);
}

namespace {

// ---- worms: ringed strands weaving over and under each other -------------

constexpr uint32_t worms_seed = 0x3047a5u;
constexpr int worm_count = 16;
constexpr double worm_step = 0.25;     // texels between path points
constexpr int samples = 4;             // supersampling per texel and axis
constexpr int fine = n * samples;      // 256 x 256 sample grid
constexpr double ground_light = 0.10;  // the bare ground between strands

struct path_point {
    double x, y;  // unwrapped position, texels
    double s;     // arc length from the worm's start
};

struct worm {
    std::vector<path_point> path;
    double radius;
    double length;
    double lift_phase;  // phase of the slow rise and fall that makes worms weave
    double tone;        // brightness of the body, so that crossing strands part
    double min_x, max_x, min_y, max_y;
};

// Paths: each worm starts in its own cell of a 4 x 4 grid (so they spread over
// the tile) and wanders with a curvature that drifts and now and then turns over.
std::vector<worm> make_worms() {
    rng r{worms_seed};
    std::vector<worm> worms(worm_count);
    for (int i = 0; i < worm_count; ++i) {
        worm& w = worms[i];
        double x = (i % 4 + r.range(0.2, 0.8)) * n / 4;
        double y = (i / 4 + r.range(0.2, 0.8)) * n / 4;
        double heading = r.range(0, 2 * pi);
        double bend = r.range(-0.15, 0.15);
        w.radius = r.range(2.0, 2.6);
        w.length = r.range(32, 56);
        w.lift_phase = r.range(0, 2 * pi);
        w.tone = r.range(0.7, 1.0);
        for (double s = 0; s <= w.length; s += worm_step) {
            w.path.push_back({x, y, s});
            bend += r.range(-0.03, 0.03);
            if (r.unit() < 0.015) bend = -bend;
            bend = std::clamp(bend, -0.22, 0.22);
            heading += bend * worm_step;
            x += worm_step * poly_cos(heading);
            y += worm_step * poly_sin(heading);
        }
        w.min_x = w.max_x = w.path[0].x;
        w.min_y = w.max_y = w.path[0].y;
        for (const path_point& p : w.path) {
            w.min_x = std::min(w.min_x, p.x);
            w.max_x = std::max(w.max_x, p.x);
            w.min_y = std::min(w.min_y, p.y);
            w.max_y = std::max(w.max_y, p.y);
        }
    }
    return worms;
}

// Body radius along the worm: full in the middle, rounded off at both ends.
double body_radius(const worm& w, double s) {
    double taper = 4.0;
    double end = std::min(s, w.length - s) / taper;
    if (end >= 1) return w.radius;
    return w.radius * std::sqrt(std::max(0.0, end * (2 - end)));
}

struct surface_sample {
    double z;        // height of the top surface (0: the ground)
    double light;    // shaded brightness of that surface
};

// The highest worm surface over point (qx, qy), shaded, or the bare ground.
surface_sample worm_surface(const std::vector<worm>& worms, double qx, double qy) {
    const double lx = -0.45, ly = -0.55, lz = 0.70;  // light from the upper left
    surface_sample top{0, -1};
    for (const worm& w : worms) {
        double reach = w.radius + 0.5;
        double cx = wrap_delta(qx - 0.5 * (w.min_x + w.max_x), n);
        double cy = wrap_delta(qy - 0.5 * (w.min_y + w.max_y), n);
        if (std::abs(cx) > 0.5 * (w.max_x - w.min_x) + reach ||
            std::abs(cy) > 0.5 * (w.max_y - w.min_y) + reach)
            continue;
        double best = 1e9, best_s = 0, best_px = 0, best_py = 0;
        for (size_t k = 0; k + 1 < w.path.size(); ++k) {
            const path_point& a = w.path[k];
            const path_point& b = w.path[k + 1];
            double px = wrap_delta(qx - a.x, n), py = wrap_delta(qy - a.y, n);
            if (std::abs(px) > reach + 1 || std::abs(py) > reach + 1) continue;
            double ex = b.x - a.x, ey = b.y - a.y;
            double t = std::clamp((px * ex + py * ey) / (ex * ex + ey * ey), 0.0, 1.0);
            double ox = px - t * ex, oy = py - t * ey;
            double d2 = ox * ox + oy * oy;
            if (d2 < best) {
                best = d2;
                best_s = a.s + t * (b.s - a.s);
                best_px = ox;
                best_py = oy;
            }
        }
        double radius = body_radius(w, best_s);
        if (radius <= 0 || best >= radius * radius) continue;
        double d = std::sqrt(best);
        double nz = std::sqrt(1 - best / (radius * radius));
        double lift = 1.2 + 1.0 * poly_sin(2 * pi * best_s / 23 + w.lift_phase);
        double z = lift + radius * nz;
        if (z <= top.z) continue;
        double nx = d > 0 ? best_px / radius : 0, ny = d > 0 ? best_py / radius : 0;
        double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
        double rings = 0.8 + 0.2 * poly_cos(2 * pi * best_s / 3.2);
        top = {z, 0.12 + 0.88 * diffuse * rings * w.tone};
    }
    return top;
}

// Box blur over the wrapped sample grid, radius r samples, both axes.
std::vector<double> blur(const std::vector<double>& in, int r) {
    std::vector<double> tmp(in.size()), out(in.size());
    for (int y = 0; y < fine; ++y)
        for (int x = 0; x < fine; ++x) {
            double sum = 0;
            for (int k = -r; k <= r; ++k) sum += in[y * fine + wrap_index(x + k, fine)];
            tmp[y * fine + x] = sum / (2 * r + 1);
        }
    for (int y = 0; y < fine; ++y)
        for (int x = 0; x < fine; ++x) {
            double sum = 0;
            for (int k = -r; k <= r; ++k) sum += tmp[wrap_index(y + k, fine) * fine + x];
            out[y * fine + x] = sum / (2 * r + 1);
        }
    return out;
}

}  // namespace

std::vector<uint8_t> make_worms_texture() {
    std::vector<worm> worms = make_worms();
    std::vector<double> z(fine * fine), light(fine * fine);
    for (int y = 0; y < fine; ++y)
        for (int x = 0; x < fine; ++x) {
            double qx = (x + 0.5) / samples, qy = (y + 0.5) / samples;
            surface_sample s = worm_surface(worms, qx, qy);
            z[y * fine + x] = s.z;
            light[y * fine + x] = s.light >= 0 ? s.light : ground_light;
        }
    // Crevices between and under strands are darker: occlusion from how far
    // the surrounding surface rises above this point.
    std::vector<double> around = blur(z, 6);
    field out{};
    for (int y = 0; y < fine; ++y)
        for (int x = 0; x < fine; ++x) {
            double occlusion = std::max(0.0, around[y * fine + x] - z[y * fine + x]);
            double v = light[y * fine + x] * std::max(0.0, 1 - 0.45 * occlusion);
            out[(y / samples) * n + x / samples] += v / (samples * samples);
        }
    return quantize(out, 0.0, 0.995);
}
