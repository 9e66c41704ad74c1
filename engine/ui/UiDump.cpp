/*
 * Prints a scene tree depth first, one line per object, with a mesh table under each widget when
 * asked for. Write walks the tree with an explicit stack and hands the parts of a line to small
 * helpers for type names, numbers, placement and meshes. Nothing is kept between calls, and
 * inactive objects are printed too, with a mark.
 */
#include "engine/ui/UiDump.h"

#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <cxxabi.h>

namespace engine {

namespace {

std::string TypeName(const Component& c) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, or null on failure. The name is copied before the
    // buffer is freed, and free accepts null, so the failure path needs no branch of its own.
    char* demangled = abi::__cxa_demangle(typeid(c).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(c).name();
    std::free(demangled);
    if (name.rfind("engine::", 0) == 0) name = name.substr(8);
    return name;
}

// The format may use two, three or four of the values, since printf ignores surplus arguments, but
// each conversion must be one for a double. Output over 159 characters is cut.
std::string Format(const char* fmt, double a, double b, double c = 0, double d = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

void WriteMesh(std::ostream& out, const Graphic& g, const std::string& indent) {
    const UIMesh& mesh = g.Mesh();
    out << indent << "  mesh " << mesh.vertices.size() << " vertices, " << mesh.indices.size() / 3 << " triangles\n";
    if (mesh.vertices.empty()) return;
    out << indent << "    #      x          y          z       r   g   b   a      u        v\n";
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const UIVertex& v = mesh.vertices[i];
        char buf[200];
        std::snprintf(buf, sizeof buf, "%5zu %10.3f %10.3f %8.3f   %3u %3u %3u %3u  %8.5f %8.5f", i, v.position.x,
                      v.position.y, v.position.z, v.color.r, v.color.g, v.color.b, v.color.a, v.uv0.x, v.uv0.y);
        out << indent << "  " << buf << "\n";
    }
    out << indent << "    triangles:";
    // Two spaces start each triangle and one separates its corners, so the quad indices 0, 1, 2,
    // 2, 3, 0 print as "0 1 2  2 3 0".
    for (size_t i = 0; i < mesh.indices.size(); ++i) out << (i % 3 == 0 ? "  " : " ") << mesh.indices[i];
    out << "\n";
}

// Where an object that is not a UI widget stands, and where the main camera shows it.
std::string Placement(const GameObject& o) {
    const Vector3 p = o.GetTransform().Position();
    std::string text = Format("  at (%.2f, %.2f, %.2f)", p.x, p.y, p.z);
    if (const Camera* camera = Camera::Main()) {
        const Vector3 s = camera->WorldToScreenPoint(p);
        text += Format(" screen (%.2f, %.2f)", s.x, s.y);
    }
    return text;
}

} // namespace

void UiDump::Write(std::ostream& out, const GameObject& root, Detail detail) {
    std::vector<std::pair<const GameObject*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        // Copied out, not referenced, because pop_back destroys the entry.
        auto [o, depth] = pending.back();
        pending.pop_back();
        const std::string indent(static_cast<size_t>(depth) * 2, ' ');
        out << indent << o->Name() << (o->ActiveSelf() ? "" : " (inactive)") << " [";
        for (size_t i = 0; i < o->Components().size(); ++i) out << (i ? ", " : "") << TypeName(*o->Components()[i]);
        out << "]";
        if (auto* rect = o->GetComponent<RectTransform>()) {
            auto c = rect->GetWorldCorners();
            out << Format("  rect (%.2f, %.2f)-(%.2f, %.2f)", c[0].x, c[0].y, c[2].x, c[2].y);
        } else {
            out << Placement(*o);
        }
        out << "\n";
        if (detail == Detail::Meshes)
            for (auto& c : o->Components())
                if (auto* g = dynamic_cast<const Graphic*>(c.get())) WriteMesh(out, *g, indent);
        // Pushed last to first, so that the first child is popped first: children A, B, C go on as
        // C, B, A, and all of A's subtree prints before B.
        for (size_t i = o->ChildCount(); i > 0; --i) pending.emplace_back(&o->GetChild(i - 1), depth + 1);
    }
}

} // namespace engine
