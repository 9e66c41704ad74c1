/*
 * Fills the component registry with the UI, event and camera types: for each one a name, and
 * behind each named field an accessor pair or an event member, plus a few methods. One function
 * holds the whole table, and a guarded wrapper runs it once, either from the start-up constant at
 * the end or earlier, from a registration that builds on these types. The strings are what object
 * templates refer to, so a string has to stay as it is even when the C++ accessor behind it is
 * renamed.
 */
#include "engine/ui/UIComponentTypes.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/scene/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// A type named in Inherit or Requires has its own entry further up: RectTransform comes before
// Canvas, Canvas before CanvasScaler, and Graphic before Text, Image and RawImage. Keep that order
// when adding a type, so that no entry refers to a name the registry has not been given yet.
void RegisterTypes(ComponentRegistry& r) {
    r.Register<RectTransform>("RectTransform")
        .Field("anchorMin", &RectTransform::AnchorMin, &RectTransform::SetAnchorMin)
        .Field("anchorMax", &RectTransform::AnchorMax, &RectTransform::SetAnchorMax)
        .Field("pivot", &RectTransform::Pivot, &RectTransform::SetPivot)
        .Field("sizeDelta", &RectTransform::SizeDelta, &RectTransform::SetSizeDelta)
        .Field("anchoredPosition", &RectTransform::AnchoredPosition, &RectTransform::SetAnchoredPosition);
    r.Register<Canvas>("Canvas")
        .Field("sortingOrder", &Canvas::SortingOrder, &Canvas::SetSortingOrder)
        .Field("renderMode", &Canvas::GetRenderMode, &Canvas::SetRenderMode)
        .Field("additionalShaderChannels", &Canvas::AdditionalShaderChannels, &Canvas::SetAdditionalShaderChannels)
        .Requires("RectTransform");
    // The field name and the accessor differ here: "scaleFactor" reads and writes
    // ConstantScaleFactor. RectTransform is not named, because the required Canvas names it in
    // turn.
    r.Register<CanvasScaler>("CanvasScaler")
        .Field("uiScaleMode", &CanvasScaler::UiScaleMode, &CanvasScaler::SetUiScaleMode)
        .Field("referenceResolution", &CanvasScaler::ReferenceResolution, &CanvasScaler::SetReferenceResolution)
        .Field("screenMatchMode", &CanvasScaler::GetScreenMatchMode, &CanvasScaler::SetScreenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::MatchWidthOrHeight, &CanvasScaler::SetMatchWidthOrHeight)
        .Field("scaleFactor", &CanvasScaler::ConstantScaleFactor, &CanvasScaler::SetConstantScaleFactor)
        .Requires("Canvas");
    // Text, Image and RawImage refer to this entry by its name, so color, raycastTarget and
    // material are listed once here and not repeated in theirs.
    r.Register<Graphic>("Graphic")
        .Field("color", &Graphic::GetColor, &Graphic::SetColor)
        .Field("raycastTarget", &Graphic::RaycastTarget, &Graphic::SetRaycastTarget)
        .Field("material", &Graphic::MaterialRef, &Graphic::SetMaterial)
        .Requires("RectTransform");
    // "font" goes through the font asset, not through the UIFont that GetFont returns; a font
    // given by code with SetFont is therefore not what this field reads.
    r.Register<Text>("Text")
        .Inherit("Graphic")
        .Field("text", &Text::GetText, &Text::SetText)
        .Field("font", &Text::FontAsset, &Text::SetFontAsset)
        .Field("fontSize", &Text::FontSize, &Text::SetFontSize)
        .Field("fontStyle", &Text::GetFontStyle, &Text::SetFontStyle)
        .Field("lineSpacing", &Text::LineSpacing, &Text::SetLineSpacing)
        .Field("alignment", &Text::Alignment, &Text::SetAlignment)
        .Field("horizontalOverflow", &Text::HorizontalOverflow, &Text::SetHorizontalOverflow)
        .Field("verticalOverflow", &Text::VerticalOverflow, &Text::SetVerticalOverflow);
    r.Register<Image>("Image")
        .Inherit("Graphic")
        .Field("sprite", &Image::SpriteRef, &Image::SetSprite)
        .Field("type", &Image::Type, &Image::SetType)
        .Field("preserveAspect", &Image::PreserveAspect, &Image::SetPreserveAspect)
        .Method("SetNativeSize", &Image::SetNativeSize);
    r.Register<RawImage>("RawImage")
        .Inherit("Graphic")
        .Field("texture", &RawImage::TextureRef, &RawImage::SetTexture)
        .Field("uvRect", &RawImage::UvRect, &RawImage::SetUvRect)
        .Method("SetNativeSize", &RawImage::SetNativeSize);
    // SetValue appears twice on purpose: as the setter of the "value" field and as a method under
    // its own name. onValueChanged is given as a bare member, since an event has no getter and
    // setter pair.
    r.Register<Slider>("Slider")
        .Field("minValue", &Slider::MinValue, &Slider::SetMinValue)
        .Field("maxValue", &Slider::MaxValue, &Slider::SetMaxValue)
        .Field("value", &Slider::Value, &Slider::SetValue)
        .Field("fill", &Slider::FillObject, &Slider::SetFillObject)
        .Field("interactable", &Slider::Interactable, &Slider::SetInteractable)
        .Field("onValueChanged", &Slider::onValueChanged)
        .Method("SetValue", &Slider::SetValue)
        .Requires("RectTransform");
    r.Register<Button>("Button")
        .Field("interactable", &Button::Interactable, &Button::SetInteractable)
        .Field("onClick", &Button::onClick)
        .Method("Press", &Button::Press)
        .Requires("RectTransform");
    r.Register<ScrollRect>("ScrollRect")
        .Field("content", &ScrollRect::ContentRef, &ScrollRect::SetContentRef)
        .Field("horizontal", &ScrollRect::Horizontal, &ScrollRect::SetHorizontal)
        .Field("vertical", &ScrollRect::Vertical, &ScrollRect::SetVertical)
        .Requires("RectTransform");
    r.Register<InputField>("InputField")
        .Field("text", &InputField::GetText, &InputField::SetText)
        .Field("characterLimit", &InputField::CharacterLimit, &InputField::SetCharacterLimit)
        .Field("textComponent", &InputField::TextComponentRef, &InputField::SetTextComponentRef)
        .Field("onValueChanged", &InputField::onValueChanged)
        .Field("onEndEdit", &InputField::onEndEdit)
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Requires("RectTransform");
    r.Register<EventSystem>("EventSystem")
        .Field("pixelDragThreshold", &EventSystem::PixelDragThreshold, &EventSystem::SetPixelDragThreshold);
    r.Register<Camera>("Camera")
        .Field("orthographic", &Camera::Orthographic, &Camera::SetOrthographic)
        .Field("orthographicSize", &Camera::OrthographicSize, &Camera::SetOrthographicSize)
        .Field("fieldOfView", &Camera::FieldOfView, &Camera::SetFieldOfView)
        .Field("mainCamera", &Camera::IsMainCamera, &Camera::SetMainCamera);
}

} // namespace

void RegisterUIComponentTypes() {
    // A constant initialises this flag, so it is already false before any start-up code runs, and
    // a call from another unit's start-up registration works whichever unit comes first.
    static bool registered = false;
    if (registered) return;
    // Set before the table is filled, so a call made while the registration is still running
    // returns at once instead of entering every type a second time.
    registered = true;
    RegisterTypes(ComponentRegistry::Instance());
}

} // namespace engine

// The linker keeps this unit in every program that links the toolkit (it is named undefined on
// their link lines), so the types are known before any template or script names one.
extern "C" const bool mirto_engine_ui_types_registered = (engine::RegisterUIComponentTypes(), true);
