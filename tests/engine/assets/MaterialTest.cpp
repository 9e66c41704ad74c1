/*
 * Parses shader and material descriptions from text and checks how a material reads, stores and
 * copies its properties. A value set on the material wins over the default its shader declares,
 * and a copy starts with the same values but changes on its own. MaterialReader gets its textures
 * and shaders through two callbacks, so the tests can offer exactly one of each. Malformed text
 * throws BundleError, whereas an unknown shader only logs a warning.
 */
#include "engine/assets/Material.h"
#include "engine/assets/BundleIndex.h"
#include "engine/assets/MaterialReader.h"
#include "engine/assets/Shader.h"
#include "engine/assets/ShaderReader.h"
#include "engine/core/LogSinks.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
// One name, three typed defaults and two stages. The stage texts run to the next stage line or to
// the end.
const char* OUTLINE = R"(# outline
shader "OutlineEx_"
property _OutlineColor color 1 0.5 0 1
property _OutlineWidth int 2
property _MainTex texture white
stage vertex
void main() {}
stage fragment
void main() { gl_FragColor = vec4(1.0); }
)";
} // namespace

TEST(Material, UnsetPropertiesReadTheShadersDefaultsAndCopiesAreIndependent) {
    auto shader = ShaderReader::Parse("outline", OUTLINE, "outline.shader");
    EXPECT_EQ(shader->ShaderName(), "OutlineEx_");
    EXPECT_EQ(shader->StageSource("vertex"), "void main() {}\n");
    EXPECT_EQ(shader->Properties().size(), 3u);
    // Declared before the materials so that it outlives both of those that refer to it.
    Texture tex("t", 1, 1, {0, 0, 0, 0});

    Material m("m", shader.get());
    EXPECT_EQ(m.GetColor("_OutlineColor"), Color(1, 0.5f, 0, 1));
    EXPECT_EQ(m.GetInt("_OutlineWidth"), 2);
    EXPECT_EQ(m.GetColor(), Color(1, 1, 1, 1)) << "the main colour defaults to white";
    EXPECT_TRUE(m.HasProperty("_OutlineWidth"));
    EXPECT_FALSE(m.HasProperty("_Nope"));
    m.SetInt("_OutlineWidth", 4);
    // The shader declares no _Glow, yet the material keeps the value and hands it on to its copy.
    m.SetFloat("_Glow", 0.25f);
    m.SetMainTexture(&tex);
    EXPECT_FLOAT_EQ(m.GetFloat("_OutlineWidth"), 4.0f) << "numbers read across int and float";

    Material copy(m);
    copy.SetInt("_OutlineWidth", 6);
    EXPECT_EQ(m.GetInt("_OutlineWidth"), 4);
    EXPECT_EQ(copy.GetInt("_OutlineWidth"), 6);
    EXPECT_EQ(copy.GetShader(), shader.get());
    EXPECT_EQ(copy.MainTexture(), &tex);
    EXPECT_FLOAT_EQ(copy.GetFloat("_Glow"), 0.25f);
    EXPECT_NE(copy.Life(), m.Life()) << "a new object";
    // Only values set on the material are listed, in alphabetical order. _OutlineColor is missing
    // because it still comes from the shader's default.
    EXPECT_EQ(m.PropertyNames(), (std::vector<std::string>{"_Glow", "_MainTex", "_OutlineWidth"}));

    // The written form must parse back to equal stages and the same number of properties.
    auto again = ShaderReader::Parse("outline", ShaderReader::Serialize(*shader), "again");
    EXPECT_EQ(again->Stages(), shader->Stages());
    EXPECT_EQ(again->Properties().size(), 3u);
}

TEST(Material, ReadsDescriptionsAndRefusesBadOnes) {
    Shader gray("gray", "UI/Gray");
    Texture bg("bg", 1, 1, {0, 0, 0, 0});
    // Goes by the asset name and ignores the requested type. The bad case that asks for "bg" as a
    // sprite therefore receives a texture and must be refused for its type.
    auto resolve = [&](const TemplateAssetKey& k) {
        return k.asset == "bg" ? AssetRef<Asset>(&bg) : AssetRef<Asset>();
    };
    auto find = [&](const std::string& name) {
        return name == "UI/Gray" ? AssetRef<Shader>(&gray) : AssetRef<Shader>();
    };
    auto m = MaterialReader::Parse("m", R"({"shader": "UI/Gray", "color": [0.5, 0.5, 0.5],
        "properties": {"_MainTex": {"texture": {"asset": "bg", "type": "texture"}}, "_W": {"int": 3},
                       "_Off": {"vector": [1, 2, 3, 4]}}})",
                                   "m.mat.json", resolve, find);
    EXPECT_EQ(m->GetShader(), &gray);
    // Three numbers are enough for a colour, and the missing alpha becomes 1.
    EXPECT_EQ(m->GetColor(), Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(m->MainTexture(), &bg);
    EXPECT_EQ(m->GetVector("_Off"), Vector4(1, 2, 3, 4));

    ScopedLogCapture log;
    // A missing shader is not fatal: the material is still made, without a shader object, but it
    // remembers the name it asked for.
    auto lost = MaterialReader::Parse("m", R"({"shader": "UI/Lost"})", "lost.mat.json", resolve, find);
    EXPECT_EQ(lost->GetShader(), nullptr);
    EXPECT_EQ(lost->ShaderName(), "UI/Lost");
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "lost.mat.json"));

    // Each text breaks one rule. For example, 1.5 is no integer, 99999999999 does not fit a 32-bit
    // int, and a property may not carry both a float and an int.
    const char* bad[] = {
        "{",
        "[]",
        R"({"format": 2})",
        R"({"color": [1]})",
        R"({"properties": {"_A": {"int": 1.5}}})",
        R"({"properties": {"_A": {"int": 99999999999}}})",
        R"({"properties": {"_A": {"colour": [1, 1, 1]}}})",
        R"({"properties": {"_A": {"float": 1, "int": 2}}})",
        R"({"properties": {"_T": {"texture": {"asset": "bg", "type": "sprite"}}}})",
        R"({"shader": {"asset": "x"}})",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        EXPECT_THROW(MaterialReader::Parse("m", b, "bad.mat.json", resolve, find), BundleError);
    }
    // The same for shaders: among others an unquoted name, a colour with two numbers and a stage
    // given twice.
    const char* badShaders[] = {
        "",
        "property _A color\n",
        "shader Unquoted\n",
        "shader \"S\"\nproperty _A colour 1\n",
        "shader \"S\"\nproperty _A float x\n",
        "shader \"S\"\nproperty _A color 1 2\n",
        "shader \"S\"\nwhat is this\n",
        "shader \"S\"\nstage a\nstage a\n",
    };
    for (const char* b : badShaders) {
        SCOPED_TRACE(b);
        EXPECT_THROW(ShaderReader::Parse("s", b, "bad.shader"), BundleError);
    }
}
