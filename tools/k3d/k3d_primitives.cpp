// k3d_primitives.cpp -- generated meshes: box, sphere, torus, cylinder, plane and icosahedron, centred on the origin.
//
// Faces wind counter-clockwise seen from outside. Curved surfaces share their positions so the set-up's vertex
// normals come out smooth, and give texture coordinates through tfaces, so a seam or a pole splits only the
// coordinates. The flat pieces (box faces, cylinder caps) have their own corners and keep their edges hard. v runs
// up a picture as the image loaders store it (bottom row first), and u runs to the right seen from outside.
#include "k3d/k3d_tool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace k3dtool {

namespace {

constexpr float tau = 2 * std::numbers::pi_v<float>;

using facet = std::array<std::int32_t, 3>;

struct readert {
    const jsont& j;
    const std::string& what;

    float size(const char* key, float fallback) const
    {
        if (!j.contains(key)) return fallback;
        const jsont& v = j[key];
        if (!v.is_number() || !(v.get<double>() > 0) || !std::isfinite(v.get<double>()))
            throw errort(what + "." + key + " must be a positive number");
        return static_cast<float>(v.get<double>());
    }
    // n positive numbers; a single number stands for all of them.
    std::vector<float> sizes(const char* key, std::size_t n, float fallback) const
    {
        if (!j.contains(key)) return std::vector<float>(n, fallback);
        const jsont& v = j[key];
        if (v.is_number()) return std::vector<float>(n, size(key, fallback));
        std::vector<float> out;
        if (v.is_array() && v.size() == n)
            for (const jsont& x : v)
                if (x.is_number() && x.get<double>() > 0 && std::isfinite(x.get<double>())) out.push_back(static_cast<float>(x.get<double>()));
        if (out.size() != n) throw errort(what + "." + key + " must be " + std::to_string(n) + " positive numbers");
        return out;
    }
    // n whole numbers from lowest to highest; a single number stands for all of them.
    std::vector<int> counts(const char* key, std::size_t n, const std::vector<int>& fallback, int lowest, int highest) const
    {
        if (!j.contains(key)) return fallback;
        const jsont& v = j[key];
        const jsont list = v.is_array() ? v : jsont(std::vector<jsont>(n, v));
        std::vector<int> out;
        if (list.size() == n)
            for (const jsont& x : list)
                if (x.is_number_integer() && x.get<std::int64_t>() >= lowest && x.get<std::int64_t>() <= highest)
                    out.push_back(x.get<int>());
        if (out.size() != n)
            throw errort(what + "." + key + " must be " + (n == 1 ? "a whole number" : std::to_string(n) + " whole numbers") + " from " +
                         std::to_string(lowest) + " to " + std::to_string(highest));
        return out;
    }
};

std::int32_t addVert(mesht& m, const vec3& p)
{
    m.verts.push_back(p);
    return static_cast<std::int32_t>(m.verts.size() - 1);
}

std::int32_t addUv(mesht& m, float u, float v)
{
    m.tverts->push_back({u, v});
    return static_cast<std::int32_t>(m.tverts->size() - 1);
}

// A (cols x rows) grid of quads whose corner (i, j) sits at position index at(i, j) with texture coordinates
// (i / cols, j / rows); i runs right and j up seen from outside. Triangles with two corners at one position (at a
// pole) are left out. uvs: the coordinates go through tfaces (the surface shares positions), else one per position.
void grid(mesht& m, int cols, int rows, const std::function<std::int32_t(int, int)>& at, bool uvs)
{
    const auto uv0 = static_cast<std::int32_t>(m.tverts->size());
    if (uvs)
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) addUv(m, static_cast<float>(i) / static_cast<float>(cols), static_cast<float>(j) / static_cast<float>(rows));
    auto uv = [&](int i, int j) { return uv0 + j * (cols + 1) + i; };
    auto triangle = [&](std::array<std::pair<int, int>, 3> c) {
        const facet f{at(c[0].first, c[0].second), at(c[1].first, c[1].second), at(c[2].first, c[2].second)};
        if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) return;
        m.faces.push_back(f);
        if (uvs) m.tfaces->push_back({uv(c[0].first, c[0].second), uv(c[1].first, c[1].second), uv(c[2].first, c[2].second)});
    };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            triangle({{{i, j}, {i + 1, j}, {i + 1, j + 1}}});
            triangle({{{i, j}, {i + 1, j + 1}, {i, j + 1}}});
        }
}

// A flat rectangle of (cols x rows) quads with its own corners: centre c, half extents along u and v (u x v
// facing out), texture coordinates 0 to 1 across, one per position.
void flat(mesht& m, const vec3& c, const vec3& u, const vec3& v, int cols, int rows)
{
    const auto first = static_cast<std::int32_t>(m.verts.size());
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            const float s = 2.0f * static_cast<float>(i) / static_cast<float>(cols) - 1, t = 2.0f * static_cast<float>(j) / static_cast<float>(rows) - 1;
            addVert(m, {c[0] + s * u[0] + t * v[0], c[1] + s * u[1] + t * v[1], c[2] + s * u[2] + t * v[2]});
            addUv(m, static_cast<float>(i) / static_cast<float>(cols), static_cast<float>(j) / static_cast<float>(rows));
        }
    grid(m, cols, rows, [&](int i, int j) { return first + j * (cols + 1) + i; }, false);
}

mesht box(const readert& r)
{
    const std::vector<float> s = r.sizes("size", 3, 2);
    const float x = s[0] / 2, y = s[1] / 2, z = s[2] / 2;
    mesht m;
    m.tverts.emplace();
    // Each face: centre, then the half extents right and up seen from outside.
    flat(m, {x, 0, 0}, {0, y, 0}, {0, 0, z}, 1, 1);
    flat(m, {-x, 0, 0}, {0, -y, 0}, {0, 0, z}, 1, 1);
    flat(m, {0, y, 0}, {-x, 0, 0}, {0, 0, z}, 1, 1);
    flat(m, {0, -y, 0}, {x, 0, 0}, {0, 0, z}, 1, 1);
    flat(m, {0, 0, z}, {x, 0, 0}, {0, y, 0}, 1, 1);
    flat(m, {0, 0, -z}, {-x, 0, 0}, {0, y, 0}, 1, 1);
    return m;
}

mesht plane(const readert& r)
{
    const std::vector<float> s = r.sizes("size", 2, 2);
    const std::vector<int> n = r.counts("segments", 2, {1, 1}, 1, 256);
    mesht m;
    m.tverts.emplace();
    flat(m, {0, 0, 0}, {s[0] / 2, 0, 0}, {0, s[1] / 2, 0}, n[0], n[1]);
    return m;
}

mesht sphere(const readert& r)
{
    const float radius = r.size("radius", 1);
    const std::vector<int> n = r.counts("segments", 2, {32, 16}, 3, 256);
    const int around = n[0], rings = n[1];
    mesht m;
    m.tverts.emplace();
    m.tfaces.emplace();
    const std::int32_t south = addVert(m, {0, 0, -radius});
    for (int j = 1; j < rings; ++j) {
        const float lat = std::numbers::pi_v<float> * (static_cast<float>(j) / static_cast<float>(rings) - 0.5f);
        for (int i = 0; i < around; ++i) {
            const float lon = tau * static_cast<float>(i) / static_cast<float>(around);
            addVert(m, {radius * std::cos(lat) * std::cos(lon), radius * std::cos(lat) * std::sin(lon), radius * std::sin(lat)});
        }
    }
    const std::int32_t north = addVert(m, {0, 0, radius});
    grid(m, around, rings, [&](int i, int j) {
        if (j == 0) return south;
        if (j == rings) return north;
        return 1 + (j - 1) * around + i % around;
    }, true);
    // A pole's coordinate sits halfway across the column of its one triangle: the column to its right at the
    // south pole, to its left at the north pole.
    for (int i = 0; i < around; ++i) {
        const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(around);
        (*m.tverts)[static_cast<std::size_t>(i)][0] = u;
        (*m.tverts)[static_cast<std::size_t>(rings * (around + 1) + i + 1)][0] = u;
    }
    return m;
}

mesht torus(const readert& r)
{
    const float radius = r.size("radius", 1), tube = r.size("tube", 0.25f);
    if (tube >= radius) throw errort(r.what + ".tube must be less than the radius");
    const std::vector<int> n = r.counts("segments", 2, {32, 16}, 3, 256);
    const int around = n[0], ring = n[1];
    mesht m;
    m.tverts.emplace();
    m.tfaces.emplace();
    // v starts on the outer equator and goes up over the top.
    for (int j = 0; j < ring; ++j) {
        const float phi = tau * static_cast<float>(j) / static_cast<float>(ring);
        for (int i = 0; i < around; ++i) {
            const float theta = tau * static_cast<float>(i) / static_cast<float>(around);
            const float d = radius + tube * std::cos(phi);
            addVert(m, {d * std::cos(theta), d * std::sin(theta), tube * std::sin(phi)});
        }
    }
    grid(m, around, ring, [&](int i, int j) { return (j % ring) * around + i % around; }, true);
    return m;
}

mesht cylinder(const readert& r)
{
    const float radius = r.size("radius", 1), height = r.size("height", 2);
    const int around = r.counts("segments", 1, {32}, 3, 256)[0];
    mesht m;
    m.tverts.emplace();
    m.tfaces.emplace();
    auto ring = [&](float z) {
        for (int i = 0; i < around; ++i) {
            const float theta = tau * static_cast<float>(i) / static_cast<float>(around);
            addVert(m, {radius * std::cos(theta), radius * std::sin(theta), z});
        }
    };
    ring(-height / 2);
    ring(height / 2);
    grid(m, around, 1, [&](int i, int j) { return j * around + i % around; }, true);
    // The caps: a fan about the centre with their own rim, pictures mapped flat (unmirrored seen from outside).
    for (const float side : {-1.0f, 1.0f}) {
        const std::int32_t centre = addVert(m, {0, 0, side * height / 2});
        const std::int32_t centreUv = addUv(m, 0.5f, 0.5f);
        const auto rim = static_cast<std::int32_t>(m.verts.size());
        ring(side * height / 2);
        for (int i = 0; i < around; ++i) {
            const float theta = tau * static_cast<float>(i) / static_cast<float>(around);
            addUv(m, 0.5f + side * 0.5f * std::cos(theta), 0.5f + 0.5f * std::sin(theta));
        }
        const std::int32_t rimUv = centreUv + 1;
        for (int i = 0; i < around; ++i) {
            const std::int32_t a = i, b = (i + 1) % around;
            if (side > 0) {
                m.faces.push_back({centre, rim + a, rim + b});
                m.tfaces->push_back({centreUv, rimUv + a, rimUv + b});
            } else {
                m.faces.push_back({centre, rim + b, rim + a});
                m.tfaces->push_back({centreUv, rimUv + b, rimUv + a});
            }
        }
    }
    return m;
}

mesht icosahedron(const readert& r)
{
    const float radius = r.size("radius", 1);
    const int subdivisions = r.counts("subdivisions", 1, {2}, 0, 4)[0];
    const float g = std::numbers::phi_v<float>;
    mesht m;
    for (const vec3& p : {vec3{-1, g, 0}, vec3{1, g, 0}, vec3{-1, -g, 0}, vec3{1, -g, 0}, vec3{0, -1, g}, vec3{0, 1, g},
                          vec3{0, -1, -g}, vec3{0, 1, -g}, vec3{g, 0, -1}, vec3{g, 0, 1}, vec3{-g, 0, -1}, vec3{-g, 0, 1}})
        addVert(m, p);
    m.faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
               {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},   {4, 9, 5}, {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int s = 0; s < subdivisions; ++s) {
        std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> middles;
        auto middle = [&](std::int32_t a, std::int32_t b) {
            const auto key = std::minmax(a, b);
            const auto it = middles.find(key);
            if (it != middles.end()) return it->second;
            const vec3 p = m.verts[static_cast<std::size_t>(a)], q = m.verts[static_cast<std::size_t>(b)];
            return middles[key] = addVert(m, {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
        };
        std::vector<facet> finer;
        for (const facet& f : m.faces) {
            const std::int32_t ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
            finer.insert(finer.end(), {{f[0], ab, ca}, {f[1], bc, ab}, {f[2], ca, bc}, {ab, bc, ca}});
        }
        m.faces = std::move(finer);
    }
    for (vec3& p : m.verts) {
        const float k = radius / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        p = {p[0] * k, p[1] * k, p[2] * k};
    }
    // Texture coordinates as on the sphere: u around z, v up. A face across the seam takes u past 1 on its far
    // side (textures repeat), and a corner on the axis takes the mean u of the other two.
    m.tverts.emplace();
    m.tfaces.emplace();
    std::map<std::array<float, 2>, std::int32_t> uvs;
    for (const facet& f : m.faces) {
        std::array<float, 3> u{}, v{};
        std::array<bool, 3> pole{};
        for (int k = 0; k < 3; ++k) {
            const vec3& p = m.verts[static_cast<std::size_t>(f[static_cast<std::size_t>(k)])];
            pole[k] = std::hypot(p[0], p[1]) < 1e-6f * radius;
            u[k] = pole[k] ? 0 : std::atan2(p[1], p[0]) / tau;
            if (u[k] < 0) u[k] += 1;
            v[k] = 0.5f + std::asin(std::clamp(p[2] / radius, -1.0f, 1.0f)) / std::numbers::pi_v<float>;
        }
        float low = 1, high = 0;
        for (int k = 0; k < 3; ++k)
            if (!pole[k]) low = std::min(low, u[k]), high = std::max(high, u[k]);
        for (int k = 0; k < 3; ++k)
            if (!pole[k] && high - low > 0.5f && u[k] < 0.5f) u[k] += 1;
        for (int k = 0; k < 3; ++k)
            if (pole[k]) u[k] = (u[(k + 1) % 3] + u[(k + 2) % 3]) / 2;
        facet t{};
        for (int k = 0; k < 3; ++k) {
            const auto [it, added] = uvs.try_emplace({u[k], v[k]}, static_cast<std::int32_t>(m.tverts->size()));
            if (added) m.tverts->push_back({u[k], v[k]});
            t[static_cast<std::size_t>(k)] = it->second;
        }
        m.tfaces->push_back(t);
    }
    return m;
}

constexpr struct {
    const char* name;
    mesht (*make)(const readert&);
    const char* keys;   // the sizes it reads, for the message about one it does not
} primitives[] = {
    {"box", box, "size"},
    {"sphere", sphere, "radius, segments"},
    {"torus", torus, "radius, tube, segments"},
    {"cylinder", cylinder, "radius, height, segments"},
    {"plane", plane, "size, segments"},
    {"icosahedron", icosahedron, "radius, subdivisions"},
};

}  // namespace

mesht primitive(const jsont& entry, const std::string& what)
{
    const jsont& kind = entry.at("primitive");
    for (const char* other : {"verts", "faces", "uvs", "uvFaces", "file"})
        if (entry.contains(other)) throw errort(what + ": a \"primitive\" takes no \"" + other + "\"");
    for (const auto& p : primitives) {
        if (!kind.is_string() || kind.get<std::string>() != p.name) continue;
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            const std::string& key = it.key();
            if (key == "primitive" || key == "material") continue;
            const std::string keys = std::string(", ") + p.keys + ",";
            if (keys.find(", " + key + ",") == std::string::npos)
                throw errort(what + ": a " + p.name + " takes no \"" + key + "\" (" + p.keys + ")");
        }
        return p.make(readert{entry, what});
    }
    throw errort(what + ".primitive " + kind.dump() + " is none of box, sphere, torus, cylinder, plane, icosahedron");
}

}  // namespace k3dtool
