/*
 * Checks pixel storage, copy-on-write materials, particle timing, camera choice and the loading of
 * materials and textures from scene text. Tests that need a scene start a TestEngine first, then
 * create objects in it and step it by frames, 60 to a second. The camera brain tests share a rig
 * of one real camera and two virtual ones. The asset tests build a temporary folder, pass scene
 * text through LoadError, and compare either the objects that result or the message, with an empty
 * string meaning that the load succeeded.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/io/loader.h"
#include "platform/render/assets.h"
#include "platform/render/camera.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"
#include "platform/render/types.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

using test::TestEngine;
using ::testing::HasSubstr;

TEST(Texture, PixelsWrittenReadBackRowByRowFromTheBottom) {
    Texture2D t(3, 2, "t");
    std::vector<Color32> px;
    // Red is the pixel's own index, so a pixel read from the wrong place shows where it came from:
    // index 4 is {4, 40, 7, 255}.
    for (std::uint8_t i = 0; i < 6; ++i) px.push_back(Color32{i, static_cast<std::uint8_t>(10 * i), 7, 255});
    t.SetPixels32(px);
    EXPECT_EQ(t.GetPixels32(), px);
    EXPECT_EQ(t.GetPixel(0, 0), px[0]);
    EXPECT_EQ(t.GetPixel(2, 0), px[2]);
    EXPECT_EQ(t.GetPixel(0, 1), px[3]);  // second row starts after the first row's three pixels
    // Column 1 of row 1 is index 1 * 3 + 1 = 4, the element read back on the next line.
    t.SetPixel(1, 1, Color32{1, 2, 3, 4});
    EXPECT_EQ(t.GetPixels32()[4], (Color32{1, 2, 3, 4}));

    // Writing pixels uploads nothing by itself; an upload happens on Apply. Called without an
    // argument, Apply updates the mipmaps too, which is why the last check holds after
    // Apply(false) came first.
    EXPECT_EQ(t.UploadCount(), 0);
    t.Apply(false);
    t.Apply();
    EXPECT_EQ(t.UploadCount(), 2);
    EXPECT_TRUE(t.LastUploadUpdatedMipmaps());

    // Five colours do not fill 3x2 = 6 pixels, and level 1 is refused even with the right count.
    // Columns run from 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(t.SetPixels32(std::vector<Color32>(5)), std::invalid_argument);
    EXPECT_THROW(t.SetPixels32(px, 1), std::invalid_argument);
    EXPECT_THROW(t.GetPixel(3, 0), std::out_of_range);
    EXPECT_THROW(Texture2D(0, 4), std::invalid_argument);
    // This has to come last: once the texture is unreadable, reading its pixels throws.
    t.SetReadable(false);
    EXPECT_THROW(t.GetPixels32(), std::logic_error);
}

TEST(Renderer, MaterialWrittenThroughARendererLeavesTheSharedOneAlone) {
    TestEngine e;
    auto shared = std::make_shared<Material>("Rope");
    shared->SetColor(Color::White());
    auto* a = SceneObject::Create("a")->AddComponent<MeshRenderer>();
    auto* b = SceneObject::Create("b")->AddComponent<MeshRenderer>();
    a->SetSharedMaterial(shared);
    b->SetSharedMaterial(shared);

    EXPECT_EQ(a->GetSharedMaterial(), shared);  // reading the shared one makes no copy
    // Asking for the renderer's own material is what makes the copy. The copy then takes the place
    // of the shared one on this renderer, so GetSharedMaterial returns the copy further down,
    // while b still points at the original.
    auto own = a->GetMaterial();
    EXPECT_NE(own, shared);
    EXPECT_EQ(a->GetMaterial(), own);  // made once
    own->SetColor(Color(1, 0, 0, 1));
    own->SetTextureOffset("_MainTex", {0.0f, 2.5f});

    // Both the colour and the texture offset were written to the copy; the shared material must
    // still have its white colour and zero offset.
    EXPECT_EQ(shared->GetColor(), Color::White());
    EXPECT_EQ(shared->GetTextureOffset("_MainTex"), Vector2(0.0f));
    EXPECT_EQ(b->GetSharedMaterial(), shared);
    EXPECT_EQ(a->GetSharedMaterial(), own);
    EXPECT_EQ(own->MainTextureOffset(), Vector2(0.0f, 2.5f));
    EXPECT_EQ(own->Name(), "Rope (Instance)");

    // Handing a renderer another material ends its ownership: the next write copies again.
    a->SetMaterial(shared);
    // The copy made earlier is not reused, nor is the shared material handed out for writing.
    EXPECT_NE(a->GetMaterial(), shared);
}

TEST(Renderer, BlendShapeOutsideTheMeshIsLoggedAndIgnored) {
    TestEngine e;
    auto* s = SceneObject::Create("face")->AddComponent<SkinnedMeshRenderer>();
    // Two shapes make 0 and 1 the valid indices, so 2 below is the first one outside. A bad index
    // gives a log line and no exception.
    s->SetBlendShapeCount(2);
    s->SetBlendShapeWeight(1, 75.0f);
    EXPECT_EQ(s->GetBlendShapeWeight(1), 75.0f);
    EXPECT_EQ(s->GetBlendShapeWeight(0), 0.0f);
    s->SetBlendShapeWeight(2, 10.0f);
    EXPECT_TRUE(e.Log().Contains("blend shape 2 does not exist"));
}

TEST(ParticleEffect, NonLoopingEffectStopsAfterItsDurationInGameTime) {
    TestEngine e;
    auto* p = SceneObject::Create("fx")->AddComponent<ParticleEffect>();
    // 0.5 s is 30 frames at 60 per second: still playing after 29, ended on the 30th.
    p->SetDuration(0.5f);
    EXPECT_FALSE(p->IsPlaying());
    p->Play();
    e.Frames(29);  // 29/60 s
    EXPECT_TRUE(p->IsPlaying());
    e.Frames(1);
    EXPECT_FALSE(p->IsPlaying());

    // Time scale stretches it; a replay starts from the beginning.
    p->Play();
    // At half speed a frame adds 1/120 s of game time, so the same 0.5 s now takes 60 frames.
    // After 59 the effect has played about 0.492 s.
    Time::SetTimeScale(0.5f);
    e.Frames(59);
    EXPECT_TRUE(p->IsPlaying());
    // Play on an effect that is still running starts its time again. Without that it would end on
    // the next frame, and the check after 59 more would fail.
    p->Play();
    e.Frames(59);
    EXPECT_TRUE(p->IsPlaying());
    // The replay of a running effect counts as well: one play at normal speed, two at half speed.
    EXPECT_EQ(p->PlayCount(), 3);
    e.Frames(1);
    EXPECT_FALSE(p->IsPlaying());

    p->SetLooping(true);
    p->Play();
    e.Seconds(10);
    EXPECT_TRUE(p->IsPlaying());
    p->Stop();
    EXPECT_FALSE(p->IsPlaying());
    // Started again after Stop, so that hiding the object is what ends it.
    p->Play();
    p->GetObject().SetActive(false);  // a hidden effect ends
    EXPECT_FALSE(p->IsPlaying());
}

TEST(Camera, MainCameraDirectionsAndDepthFlags) {
    TestEngine e;
    EXPECT_EQ(Camera::Main(), nullptr);
    auto* other = SceneObject::Create("ui")->AddComponent<Camera>();
    // A camera counts as a candidate for Main unless told otherwise, so this one is taken out by
    // hand. It also shows at the end that Main does not fall back to it when the other camera is
    // hidden.
    other->SetMain(false);
    auto* cam = SceneObject::Create("cam")->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), cam);
    // Unturned, forward is +z and right is +x. A quarter turn about y takes them to +x and -z; the
    // comparison allows for rounding in the rotation.
    cam->GetTransform().SetRotation(Euler(0, 90, 0));
    EXPECT_NEAR(glm::distance(cam->Forward(), Vector3(1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(cam->Right(), Vector3(0, 0, -1)), 0.0f, 1e-5f);

    cam->SetDepthTextureMode(DepthTextureMode::MotionVectors);
    // The current flags are read back and combined with the new one, so that asking for depth
    // keeps the motion vectors asked for earlier.
    cam->SetDepthTextureMode(cam->GetDepthTextureMode() | DepthTextureMode::Depth);
    EXPECT_TRUE(HasFlag(cam->GetDepthTextureMode(), DepthTextureMode::Depth));
    EXPECT_TRUE(HasFlag(cam->GetDepthTextureMode(), DepthTextureMode::MotionVectors));
    EXPECT_FALSE(HasFlag(cam->GetDepthTextureMode(), DepthTextureMode::DepthNormals));

    cam->GetObject().SetActive(false);
    EXPECT_EQ(Camera::Main(), nullptr);
}

// A tall picture keeps the narrowest width asked for by widening the vertical field; a wide one is untouched.
TEST(Camera, TallPicturesWidenTheVerticalFieldToKeepTheWidthAskedFor) {
    TestEngine e;
    auto* cam = SceneObject::Create("cam")->AddComponent<Camera>();
    cam->SetFieldOfView(50.0f);
    EXPECT_FLOAT_EQ(cam->VerticalFieldOfView(0.5625f), 50.0f);  // no limit set
    cam->SetMinHorizontalFieldOfView(44.0f);
    // Horizontal field for a vertical one, in degrees: the tangent of the half angle scales with
    // the aspect, not the angle itself. For 50 degrees at aspect 0.75 that is 2 * atan(0.466 *
    // 0.75), about 38.6.
    const auto across = [](float vertical, float aspect) {
        return glm::degrees(2.0f * std::atan(std::tan(glm::radians(vertical) * 0.5f) * aspect));
    };
    struct Case { float aspect; float vertical; };
    // At 50 degrees vertical the width stays at or above 44 degrees down to an aspect of about
    // 0.87 (tan 22 / tan 25). These three lie above that, so the field stays as set.
    for (const Case c : {Case{16.0f / 9.0f, 50.0f}, Case{4.0f / 3.0f, 50.0f}, Case{1.0f, 50.0f}}) {
        SCOPED_TRACE(c.aspect);
        EXPECT_FLOAT_EQ(cam->VerticalFieldOfView(c.aspect), c.vertical);
    }
    // These lie below that aspect, so the vertical field must grow until the width is 44 again: to
    // about 56.6, 71.4 and 83.8 degrees.
    for (const float aspect : {0.75f, 0.5625f, 0.45f}) {
        SCOPED_TRACE(aspect);
        const float vertical = cam->VerticalFieldOfView(aspect);
        EXPECT_GT(vertical, 50.0f);
        EXPECT_NEAR(across(vertical, aspect), 44.0f, 0.01f);
    }
    // Keeping 44 degrees across here would take a vertical field of about 177 degrees.
    EXPECT_FLOAT_EQ(cam->VerticalFieldOfView(0.01f), 120.0f);  // a sliver of a window is capped, not a fisheye
    EXPECT_FLOAT_EQ(cam->VerticalFieldOfView(0.0f), 50.0f);    // no picture yet
}

struct Rig {
    Camera* camera;
    CameraBrain* brain;
    VirtualCamera* top;
    VirtualCamera* player;
};

// Call it with a TestEngine running. The camera and its brain share one object, so moving that
// object moves the picture. Top starts ahead with priority 10 against 5, and player is enabled
// after it, which decides a tie between them.
Rig MakeRig() {
    auto* camObject = SceneObject::Create("Main Camera");
    Rig r{camObject->AddComponent<Camera>(), camObject->AddComponent<CameraBrain>(), nullptr, nullptr};
    auto* top = SceneObject::Create("top");
    top->GetTransform().SetPosition({0, 20, 0});
    r.top = top->AddComponent<VirtualCamera>();
    r.top->SetPriority(10);
    auto* player = SceneObject::Create("player");
    player->GetTransform().SetPosition({0, 2, -10});
    r.player = player->AddComponent<VirtualCamera>();
    r.player->SetPriority(5);
    return r;
}

TEST(CameraBrain, GoesLiveOnTheHighestPriorityAfterItsBlendTime) {
    TestEngine e;
    Rig r = MakeRig();
    r.brain->SetDefaultBlendTime(2.0f);
    e.Frames(1);  // the first live camera is taken without a blend
    EXPECT_EQ(r.brain->ActiveVirtualCamera(), r.top);
    EXPECT_FALSE(r.brain->IsBlending());
    EXPECT_EQ(r.camera->GetTransform().Position(), Vector3(0, 20, 0));

    // Below the player's 5, so the player takes over on the next frame. That frame starts the
    // blend without advancing it: the 2 s are the 120 frames after it, checked at 60, 119 and 120.
    r.top->SetPriority(-1);
    e.Frames(1);
    EXPECT_EQ(r.brain->ActiveVirtualCamera(), r.player);
    EXPECT_TRUE(r.brain->IsBlending());
    e.Frames(60);  // half way: eased, the camera sits exactly between the two
    EXPECT_NEAR(r.brain->BlendProgress(), 0.5f, 1e-4f);
    EXPECT_NEAR(glm::distance(r.camera->GetTransform().Position(), Vector3(0, 11, -5)), 0.0f, 1e-3f);
    e.Frames(59);
    EXPECT_TRUE(r.brain->IsBlending());
    e.Frames(1);
    EXPECT_FALSE(r.brain->IsBlending());
    EXPECT_NEAR(glm::distance(r.camera->GetTransform().Position(), Vector3(0, 2, -10)), 0.0f, 1e-5f);

    // The brain follows the live camera when it moves, and a zero blend time cuts at once.
    r.player->GetTransform().SetPosition({1, 2, -10});
    r.brain->SetDefaultBlendTime(0.0f);
    // Top is back at 10, above the player's 5, so the live camera changes again, this time with no
    // blend.
    r.top->SetPriority(10);
    e.Frames(1);
    EXPECT_FALSE(r.brain->IsBlending());
    EXPECT_EQ(r.camera->GetTransform().Position(), Vector3(0, 20, 0));
}

TEST(CameraBrain, PriorityTiesGoToTheMostRecentlyEnabled) {
    TestEngine e;
    Rig r = MakeRig();
    // The set is asked directly and no frame is run in this test, so a change of priority or of
    // enabled state must show in Live at once.
    auto& set = e->Get<VirtualCameraSet>();
    r.player->SetPriority(10);
    EXPECT_EQ(set.Live(), r.player);  // enabled after top
    // Switching top off and on makes it the latest enabled, which turns the tie at 10 in its
    // favour.
    r.top->SetEnabled(false);
    r.top->SetEnabled(true);
    EXPECT_EQ(set.Live(), r.top);
    r.top->GetObject().SetActive(false);
    EXPECT_EQ(set.Live(), r.player);
    r.player->SetEnabled(false);
    EXPECT_EQ(set.Live(), nullptr);
}

// Scene data: materials, textures and sprites through the registry and the loader.
class RenderAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterRenderTypes();
        // The test's name is part of the folder's, so that tests run side by side do not share
        // files or delete each other's.
        dir = std::filesystem::temp_directory_path() /
              ("tf_render_assets_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "materials");
        e->Get<RenderAssets>().SetDirectory(dir);
        e.LoadScene([] {});
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next load reads it. The folder must exist already, as a stream creates none.
    void Write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
    // Returns the message of a failed load, or an empty string when the scene loaded. The scene
    // text is given the name scene.json, which is what messages show for places in it.
    std::string LoadError(const std::string& scene) {
        try {
            io::LoadSceneText(scene, "scene.json", dir);
        } catch (const std::exception& ex) {
            return ex.what();
        }
        return "";
    }

    TestEngine e;
    std::filesystem::path dir;
};

TEST_F(RenderAssetsTest, NamedMaterialIsSharedAndInlineSettingsAreRead) {
    Write("materials/Rope.json", R"({"color": [255, 0, 0, 255],
        "textures": {"_MainTex": {"texture": {"size": [4, 2], "fill": [9, 9, 9, 255]}, "offset": [0, 0.5]}}})");
    // Material colours in a file are written 0 to 255, so 255 reads back as 1.0, while the sprite
    // renderer's own colour is written 0 to 1.
    EXPECT_EQ(LoadError(R"({"objects": [
        {"id": "a", "components": [{"type": "MeshRenderer", "_mesh": "Cube", "_material": "material:Rope"}]},
        {"id": "b", "components": [{"type": "MeshRenderer", "_material": "material:Rope"}]},
        {"id": "s", "components": [{"type": "SpriteRenderer", "_color": [0, 1, 0, 1],
          "_sprite": {"texture": {"size": [8, 8]}, "rect": [0, 0, 8, 4], "pivot": [0, 0]}}]}]})"),
              "");
    auto renderers = FindObjectsOfType<MeshRenderer>();
    ASSERT_EQ(renderers.size(), 2u);
    EXPECT_EQ(renderers[0]->Mesh(), "Cube");
    const auto& m = renderers[0]->GetSharedMaterial();
    // Pointers are compared: two mentions of one name must give the same Material object, not two
    // equal ones.
    EXPECT_EQ(m, renderers[1]->GetSharedMaterial());
    EXPECT_EQ(m->GetColor(), Color(1, 0, 0, 1));
    ASSERT_TRUE(m->MainTexture());
    EXPECT_EQ(m->MainTexture()->Width(), 4);
    EXPECT_EQ(m->MainTexture()->GetPixel(3, 1), (Color32{9, 9, 9, 255}));
    EXPECT_EQ(m->MainTextureOffset(), Vector2(0.0f, 0.5f));
    auto* sprite = FindObjectOfType<SpriteRenderer>();
    EXPECT_EQ(sprite->GetColor(), Color(0, 1, 0, 1));
    EXPECT_EQ(sprite->GetSprite()->GetRect(), (Rect{0, 0, 8, 4}));
    EXPECT_EQ(sprite->GetSprite()->Pivot(), Vector2(0.0f));
}

TEST_F(RenderAssetsTest, BadAssetsAreErrorsNamingWhereTheyAre) {
    // The position reported is that of the unknown key's value: on the second line, the 1 after
    // two spaces, the quoted key, a colon and a space is column 13.
    Write("materials/Broken.json", "{\"color\": [255, 0, 0, 255],\n  \"colour\": 1}");
    Write("materials/NotJson.json", "{\"color\": ");
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {R"("material:Broken")", "Broken.json:2:13: unknown key \"colour\""},
        {R"("material:NotJson")", "NotJson.json:1:"},
        {R"("material:Missing")", "Missing.json: cannot open the file"},
        {R"("material:../secret")", "\"../secret\" is not a valid asset name"},
        {R"("texture:Rope")", "expected \"material:Name\""},
        {R"({"textures": {"_MainTex": "texture:none"}})", "none.png: cannot open the file"},
        {R"({"textures": {"_MainTex": {"size": [0, 4]}}})", "texture size 0x4 is outside 1..8192"},
        {R"(7)", "expected \"material:Name\", a material object or null, found a number"},
    };
    for (const Case& c : cases) {
        // The value goes in as raw JSON, which is why the strings in the table carry their own
        // quotes or braces.
        const std::string scene = std::string(R"({"objects": [{"id": "a", "components": [{"type": "MeshRenderer",
            "_material": )") + c.value + "}]}]}";
        EXPECT_THAT(LoadError(scene), HasSubstr(c.expected)) << c.value;
    }
    // The rect starts at x 2 and is 4 wide, so it would end at 6 in a texture 4 wide.
    EXPECT_THAT(LoadError(R"({"objects": [{"id": "a", "components": [{"type": "SpriteRenderer",
        "_sprite": {"texture": {"size": [4, 4]}, "rect": [2, 0, 4, 4]}}]}]})"),
                HasSubstr("is not inside the 4x4 texture"));
    EXPECT_TRUE(FindObjectsOfType<Renderer>().empty());  // nothing of a failed load enters the scene
}

TEST_F(RenderAssetsTest, MaterialsAndTexturesThatALinkLeadsOutOfTheAssetsFolderAreRefused) {
    // A sibling whose path begins with the assets folder's whole path, so comparing the two as
    // plain text would take it for something inside.
    const std::filesystem::path outside = dir.string() + "_outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(dir / "textures");
    const auto checker =
        std::filesystem::path(test::SourceDir()) / "tests/platform/render/textures/Checker.png";
    // Both files outside are well formed, so their place is the one reason left to refuse them.
    std::filesystem::copy_file(checker, outside / "Out.png");
    std::filesystem::copy_file(checker, dir / "Shared.png");
    std::ofstream(outside / "Out.json") << R"({"color": [1, 2, 3, 255]})";
    std::filesystem::create_symlink(outside / "Out.png", dir / "textures/Out.png");
    std::filesystem::create_symlink(outside / "Out.json", dir / "materials/Out.json");
    // A relative link starts from the folder the link is in, so this leads to Shared.png directly
    // under the assets folder.
    std::filesystem::create_symlink("../Shared.png", dir / "textures/Shared.png");  // inside the folder: fine
    auto scene = [](const std::string& material) {
        return R"({"objects": [{"id": "a", "components": [{"type": "MeshRenderer", "_material": )" +
               material + "}]}]}";
    };
    EXPECT_THAT(LoadError(scene(R"("material:Out")")), HasSubstr("materials/Out.json: leads outside"));
    EXPECT_THAT(LoadError(scene(R"({"textures": {"_MainTex": "texture:Out"}})")),
                HasSubstr("textures/Out.png: leads outside"));
    EXPECT_EQ(LoadError(scene(R"({"textures": {"_MainTex": "texture:Shared"}})")), "");
    // TearDown removes the assets folder alone, so this sibling is removed here.
    std::filesystem::remove_all(outside);
}

TEST_F(RenderAssetsTest, DecodedTexturesHaveABudgetAndTheOneThatPassesItIsNamed) {
    std::filesystem::create_directories(dir / "textures");
    std::filesystem::copy_file(
        std::filesystem::path(test::SourceDir()) / "tests/platform/render/textures/Checker.png",
        dir / "textures/Checker.png");  // 2x2: 16 bytes
    auto& assets = e->Get<RenderAssets>();
    // Exactly two 16x16 textures at 4 bytes a pixel: 2 * 1024. Reaching the budget is allowed, and
    // even 16 bytes more is refused.
    assets.SetTextureBudget(2048);
    auto renderer = [](const std::string& id, const std::string& texture) {
        return R"({"id": ")" + id +
               R"(", "components": [{"type": "MeshRenderer", "_material": {"textures": {"_MainTex": )" +
               texture + "}}}]}";
    };
    const std::string inline16 = R"({"size": [16, 16]})";  // 1024 bytes
    EXPECT_EQ(LoadError(R"({"objects": [)" + renderer("a", inline16) + "," + renderer("b", inline16) + "]}"),
              "");
    EXPECT_EQ(assets.TextureBytes(), 2048u);
    EXPECT_THAT(
        LoadError(R"({"objects": [)" + renderer("c", R"("texture:Checker")") + "]}"),
        HasSubstr("textures/Checker.png: its 16 bytes of pixels would take the decoded textures to 2064 "
                  "bytes, past the budget of 2048 bytes"));
    // An inline texture has no file to name, so the message gives its place in the scene: column
    // 114 is the bracket that opens its size.
    EXPECT_THAT(
        LoadError(R"({"objects": [)" + renderer("d", inline16) + "]}"),
        HasSubstr("scene.json:1:114: object \"d\", MeshRenderer._material: a 16x16 texture: its 1024 bytes"));
    // What a scene held goes with it.
    e.LoadScene([] {});
    // The frame lets the old scene's objects go before the bytes are counted.
    e.Frames(1);
    EXPECT_EQ(assets.TextureBytes(), 0u);
    // The same scene was refused above; with the budget free again it loads, so the refusal was
    // not kept.
    EXPECT_EQ(LoadError(R"({"objects": [)" + renderer("c", R"("texture:Checker")") + "]}"), "");
    EXPECT_EQ(assets.TextureBytes(), 16u);
}

// Picture files from tests/platform/render/textures, as texture:Name in a material of a scene.
TEST_F(RenderAssetsTest, TexturesArePngWithinTheSizeLimitAndEveryFailureNamesTheFile) {
    std::filesystem::copy(std::filesystem::path(test::SourceDir()) / "tests/platform/render/textures", dir / "textures");
    auto scene = [](const std::string& texture) {
        return R"({"objects": [{"id": "a", "components": [{"type": "MeshRenderer",
            "_material": {"textures": {"_MainTex": "texture:)" + texture + "\"}}}]}]}";
    };
    EXPECT_EQ(LoadError(scene("Checker")), "");
    const auto& tex = FindObjectOfType<MeshRenderer>()->GetSharedMaterial()->MainTexture();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->Width(), 2);
    // PNG stores its top row first, while row 0 of a texture is the bottom one, so the rows are
    // turned over on loading.
    EXPECT_EQ(tex->GetPixel(0, 0), (Color32{0, 0, 255, 255}));  // the file's bottom row comes first
    EXPECT_EQ(tex->GetPixel(1, 1), (Color32{0, 255, 0, 255}));

    struct Case {
        const char* texture;
        const char* expected;
    };
    // Where the expected text ends in an open bracket, the detail that follows it is left
    // unchecked.
    const Case cases[] = {
        // Its header claims 30000x30000: refused before anything is decoded or allocated.
        {"Huge", "textures/Huge.png: image size 30000x30000 is outside 1..8192"},
        {"TwoBytes", "textures/TwoBytes.png: not a PNG file"},
        // Another format the decoder would read (and allocate for) is not a texture file.
        {"Gif", "textures/Gif.png: not a PNG file"},
        {"Truncated", "textures/Truncated.png: a PNG file without its header"},
        {"Garbled", "textures/Garbled.png: not a readable PNG ("},
        // Found by fuzzing: an empty chunk before the image data (the decoder copies nothing from nowhere).
        {"EmptyChunk", "textures/EmptyChunk.png: not a readable PNG ("},
        {"Absent", "textures/Absent.png: cannot open the file"},
    };
    for (const Case& c : cases) {
        const std::string error = LoadError(scene(c.texture));
        EXPECT_THAT(error, HasSubstr(c.expected)) << c.texture;
        EXPECT_THAT(error, HasSubstr("scene.json:2:")) << c.texture;  // and where the scene names it
    }
}

}  // namespace
}  // namespace tf::engine
