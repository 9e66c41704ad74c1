/*
 * Converts shaders between their text format and Shader objects. Parsing walks the text line by
 * line in two phases: header lines are split into words and checked, then everything after the
 * first stage line is copied as source. Results gather in local lists, and the Shader is built
 * only once the whole text has passed, so a fault never yields a partial one. Serialize writes the
 * same layout back.
 */
#include "engine/assets/ShaderReader.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/BundleIndex.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

namespace engine {

namespace {

constexpr size_t MAX_BYTES = 4u << 20;
constexpr size_t MAX_PROPERTIES = 256;
constexpr size_t MAX_STAGES = 8;

[[noreturn]] void Fail(const std::string& source, size_t line, const std::string& what) {
    throw BundleError(source + ":" + std::to_string(line) + ": bad shader (" + what + ")");
}

// The words are views into the line, so the text must outlive them. Stopping at 16 bounds the work
// yet still exposes surplus words, since the longest valid property line has 7.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size() && out.size() < 16) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole word must be consumed: "1.5x" stops at the x and is refused. from_chars ignores the
// locale, so the decimal separator is always a point.
float Number(std::string_view w, const std::string& source, size_t line) {
    float v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size()) Fail(source, line, "not a number: " + BoundedJson::Quote(w, 40));
    return v;
}

std::optional<MaterialPropertyKind> Kind(std::string_view w) {
    for (auto k : {MaterialPropertyKind::Color, MaterialPropertyKind::Float, MaterialPropertyKind::Int,
                   MaterialPropertyKind::Vector, MaterialPropertyKind::Texture})
        if (w == MaterialPropertyKindName(k)) return k;
    return std::nullopt;
}

ShaderProperty ReadProperty(const std::vector<std::string_view>& w, const std::string& source, size_t line) {
    if (w.size() < 3) Fail(source, line, "a property needs a name and a kind");
    ShaderProperty p;
    p.name = std::string(w[1]);
    if (p.name.size() > 256) Fail(source, line, "property name too long");
    auto kind = Kind(w[2]);
    if (!kind) Fail(source, line, "unknown property kind " + BoundedJson::Quote(w[2], 40));
    p.kind = *kind;
    // Cannot wrap, as at least 3 words are present. "property _OutlineColor color 1 1 1 1" has 7
    // words, hence 4 values.
    size_t values = w.size() - 3;
    if (p.kind == MaterialPropertyKind::Texture) {
        if (values > 1) Fail(source, line, "a texture default is one word");
        if (values == 1) p.defaultTexture = std::string(w[3]);
        return p;
    }
    // Defaults are all or nothing: a colour with 3 values is refused, one with none takes the
    // fallback below.
    size_t want = p.kind == MaterialPropertyKind::Float || p.kind == MaterialPropertyKind::Int ? 1 : 4;
    if (values != 0 && values != want) Fail(source, line, "expected " + std::to_string(want) + " default values");
    float v[4] = {0, 0, 0, 0};
    // A colour without values is opaque white; the other numeric kinds start at zero.
    if (p.kind == MaterialPropertyKind::Color) v[0] = v[1] = v[2] = v[3] = 1;
    for (size_t i = 0; i < values; ++i) v[i] = Number(w[3 + i], source, line);
    p.defaultValue = {v[0], v[1], v[2], v[3]};
    return p;
}

} // namespace

std::unique_ptr<Shader> ShaderReader::Parse(std::string assetName, std::string_view text, const std::string& source) {
    if (text.size() > MAX_BYTES) Fail(source, 0, "file too large");
    std::string shaderName;
    std::vector<ShaderProperty> properties;
    std::vector<std::pair<std::string, std::string>> stages;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        ++lineNo;
        pos = end + 1;
        // Only header parsing drops the carriage return; stage sources take the untouched line and
        // keep theirs.
        std::string_view trimmed = line;
        if (!trimmed.empty() && trimmed.back() == '\r') trimmed.remove_suffix(1);
        auto w = Words(trimmed);
        // Tested before the source branch, so it also ends the current stage. Any source line
        // whose first word is "stage" is therefore read as a stage line.
        if (!w.empty() && w[0] == "stage") {
            if (w.size() != 2) Fail(source, lineNo, "\"stage\" takes one name");
            if (stages.size() >= MAX_STAGES) Fail(source, lineNo, "too many stages");
            for (auto& s : stages)
                if (s.first == w[1]) Fail(source, lineNo, "stage " + BoundedJson::Quote(w[1], 40) + " given twice");
            stages.emplace_back(std::string(w[1]), std::string());
        } else if (!stages.empty()) {
            // The newline is restored only where the text had one, so a source matches its part of
            // the file byte for byte. Lines starting with '#' are kept here, which preserves
            // preprocessor directives.
            stages.back().second.append(line).append(end < text.size() ? "\n" : "");
        } else if (w.empty() || w[0].front() == '#') {
            continue;
        } else if (w[0] == "shader") {
            // The name is cut from the line rather than from the words, so spaces inside the
            // quotes survive: shader "A B" gives A B.
            std::string_view rest = trimmed.substr(trimmed.find("shader") + 6);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
                Fail(source, lineNo, "shader name must be quoted");
            shaderName = std::string(rest.substr(1, rest.size() - 2));
            if (shaderName.empty() || shaderName.size() > 256 || shaderName.find('"') != std::string::npos)
                Fail(source, lineNo, "bad shader name");
        } else if (w[0] == "property") {
            if (properties.size() >= MAX_PROPERTIES) Fail(source, lineNo, "too many properties");
            properties.push_back(ReadProperty(w, source, lineNo));
        } else {
            Fail(source, lineNo, "unknown line " + BoundedJson::Quote(trimmed, 40));
        }
        if (end == text.size()) break;
    }
    // The name is the only required line; a shader without properties or stages is accepted.
    if (shaderName.empty()) Fail(source, lineNo, "no \"shader\" line");
    auto shader = std::make_unique<Shader>(std::move(assetName), std::move(shaderName));
    // When a property name repeats, the last declaration wins but keeps the first one's place.
    for (auto& p : properties) shader->DeclareProperty(std::move(p));
    for (auto& [stage, src] : stages) shader->SetStageSource(stage, std::move(src));
    return shader;
}

std::string ShaderReader::Serialize(const Shader& shader) {
    std::ostringstream out;
    out << "shader \"" << shader.ShaderName() << "\"\n";
    for (const ShaderProperty& p : shader.Properties()) {
        out << "property " << p.name << ' ' << MaterialPropertyKindName(p.kind);
        // An empty texture default is written as no word at all, which Parse reads back as empty.
        if (p.kind == MaterialPropertyKind::Texture) {
            if (!p.defaultTexture.empty()) out << ' ' << p.defaultTexture;
        } else if (p.kind == MaterialPropertyKind::Float || p.kind == MaterialPropertyKind::Int) {
            out << ' ' << p.defaultValue.x;
        } else {
            out << ' ' << p.defaultValue.x << ' ' << p.defaultValue.y << ' ' << p.defaultValue.z << ' '
                << p.defaultValue.w;
        }
        out << '\n';
    }
    // Stages come last because each source runs to the next stage line. A source without a final
    // newline gains one, so that the next "stage" starts its own line; reading it back returns the
    // source with that newline.
    for (auto& [stage, src] : shader.Stages())
        out << "stage " << stage << '\n' << src << (src.empty() || src.back() == '\n' ? "" : "\n");
    return out.str();
}

} // namespace engine
