/*
 * Draws a family of widgets whose colours come from a shared colour scheme. Scheme data arrives in
 * readScheme, which stores colours, gradients and icons in the widget and asks for a repaint, so
 * the paint methods work from those stored copies. Parameter values arrive through refresh,
 * parameterChanged and valueChanged. The sliders, rockers and rotaries let the base class handle
 * the call first and then bring a child component, the thumb or knob, into line with the new
 * value. A factory function at the top makes several of these widgets by type name.
 */
#include "editor/ProductWidgets.h"

#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoableActions.h"
#include "core/resources/SharedResources.h"
#include "toolkit/controls/ImagePanels.h"
#include "toolkit/graphics/Icons.h"

#include <cmath>

namespace {

// Turns a load failure into a null pointer. Both places that draw icons test for null, so a
// missing icon leaves a gap and the widget still works.
std::unique_ptr<juce::Drawable> icon(const juce::String& path, juce::Colour colour) {
    try {
        return gfx::loadIcon(path, colour);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Scaled, keeping proportions, to the largest size that fits the box,
// centred, drawn at full opacity.
void drawIconIn(juce::Graphics& g, juce::Drawable* d, juce::Rectangle<float> box) {
    if (d == nullptr)
        return;
    d->drawWithin(g, box, juce::RectanglePlacement::centred, 1.0f);
}

} // namespace

void registerProductWidgets(WidgetFactory& factory, theme::UiColourSchemes& schemes) {
    // The creators keep this pointer and use it each time they run, so the schemes object must
    // outlive the factory's use of them.
    auto* s = &schemes;
    factory.registerCreator(widgettypes::kImagePanel, &ImagePanel::create);
    factory.registerFunction(widgettypes::kToggleRocker, [s] { return new ToggleRocker(*s); });
    factory.registerFunction(widgettypes::kEqSlider, [s] { return makeSlider(*s); });
    factory.registerFunction(widgettypes::kDelayLinkButton, [s] { return new DelayLinkButton(*s); });
    factory.registerFunction(widgettypes::kPowerButton, [s] { return new PowerButton(*s); });
    factory.registerFunction(widgettypes::kLabelledRotary, [s] { return new LyrantRotary(*s, true); });
    factory.registerFunction(widgettypes::kUnlabelledRotary, [s] { return new LyrantRotary(*s, false); });
    factory.registerFunction(widgettypes::kMetroBox, [s] { return new LyrantMetroBox(*s); });
}

// Adds n to red, green and blue and leaves alpha alone. The sum is made as an int and capped
// before the narrowing, so 250 + 8 gives 255 and does not wrap round to 2. Only the upper end is
// capped, so n must not be negative.
juce::Colour brighten(juce::Colour c, int n) {
    auto up = [n](juce::uint8 v) { return static_cast<juce::uint8>(std::min(255, v + n)); };
    return juce::Colour(up(c.getRed()), up(c.getGreen()), up(c.getBlue()), c.getAlpha());
}

// ---- Thumb --------------------------------------------------------------------

Thumb::Thumb() {
    // The thumb is only a picture: clicks and drags fall through to the widget under it, which
    // does the value handling.
    setInterceptsMouseClicks(false, false);
    // The drawn image is cached, so changing a fill or outline field shows nothing until repaint()
    // is called on the thumb.
    setBufferedToImage(true);
    shadow.setShadowProperties(juce::DropShadow(juce::Colour(0xB0000000), 5, {2, 2}));
    // The component does not own its effect, so the shadow has to live as long as the thumb does,
    // which it does as a member.
    setComponentEffect(&shadow);
}

// Mode 2 fills with the gradient, any other mode with the flat colour. The gradient's end points
// are fixed here in the thumb's own coordinates, so the points in the scheme's gradient don't
// matter.
void Thumb::paint(juce::Graphics& g) {
    if (fillMode == 2) {
        auto gradient = fillGradient;
        gradient.point1 = {13.0f, 13.0f};
        gradient.point2 = {20.0f, 20.0f};
        g.setGradientFill(gradient);
    } else {
        g.setColour(fillColour);
    }
    // The 8 pixel margin leaves room for the shadow, whose radius of 5 and offset of 2 reach 7
    // pixels. A 28 pixel thumb therefore shows a 12 pixel dot, and a 36 pixel one a 20 pixel dot.
    const juce::Rectangle<float> dot(8.0f, 8.0f, std::max(0.0f, getWidth() - 16.0f),
                                     std::max(0.0f, getHeight() - 16.0f));
    g.fillEllipse(dot);
    g.setColour(outlineColour);
    g.drawEllipse(dot, 1.0f);
}

// ---- EqSlider -------------------------------------------------------------------

EqSlider::EqSlider(theme::UiColourSchemes& s) : SchemeFollower(s) {
    thumb.fillMode = 1;
    thumb.fillColour = juce::Colour(0xFF1B80BA);
    follow();
    addAndMakeVisible(thumb);
    setSize(24, 94);
}

// Unregisters while the members still exist, so a scheme change cannot reach a partly destroyed
// slider. The other destructors here that call removeListener do it for the same reason.
EqSlider::~EqSlider() { schemes.removeListener(this); }

// Nothing here keeps the new slider, so the caller must take ownership.
EqSlider* makeSlider(theme::UiColourSchemes& schemes) { return new EqSlider(schemes); }

void EqSlider::readScheme(const theme::UiColourScheme& scheme) {
    fillColour = scheme.getColour("lyr-slider-fill");
    const auto outline = scheme.getColour("lyr-eq-thumb-outer");
    // The thumb holds a cached image, so it is redrawn only when its outline colour really
    // changes.
    if (outline != thumb.outlineColour) {
        thumb.outlineColour = outline;
        thumb.repaint();
    }
    repaint();
}

void EqSlider::resized() {
    // Centres a track 14 pixels wide with 4 pixels free above and below. At the default 24 by 94
    // that is x 5, y 4, height 86. placeThumb, positionToValue and getBarSpan have the top margin
    // built into their constants 4 and 11, so a new margin must be carried over to them.
    setTrackBounds({(getWidth() - 14) / 2, 4, 14, std::max(0, getHeight() - 8)});
    placeThumb();
}

// Value 1 is at the top. With the 86 pixel track the travel is 86 - 14 = 72, so value 1 gives y =
// 4, 0.5 gives 40 and 0 gives 76. The thumb is 28 pixels wide on a 14 pixel track, and moving it
// back by 7 both ways puts the dot's centre at y + 7, that is 11, 47 and 83.
void EqSlider::placeThumb() {
    const auto t = getTrackBounds();
    const int y = static_cast<int>((1.0f - getValue()) * static_cast<float>(t.getHeight() - 14) + 4.0f);
    thumb.setBounds(t.getX() - 7, y - 7, 28, 28);
}

void EqSlider::refresh() {
    // The base goes first because placeThumb reads getValue(), which must already be the new
    // value. The same order holds in the two methods below; a value can arrive by any of the three
    // routes, so each has to move the thumb.
    SDFSlider::refresh();
    placeThumb();
}

void EqSlider::parameterChanged(int index, float v) {
    SDFSlider::parameterChanged(index, v);
    placeThumb();
}

void EqSlider::valueChanged(float v) {
    SDFSlider::valueChanged(v);
    placeThumb();
}

// The inverse of placeThumb, measured at the dot's centre: with the default size y 11 gives 1, 47
// gives 0.5 and 83 gives 0. Positions beyond the ends are clamped to 0..1.
float EqSlider::positionToValue(int y) {
    const auto t = getTrackBounds();
    const float span = static_cast<float>(t.getHeight() - 14);
    // A track of 14 pixels or less has no travel; returning here avoids dividing by zero.
    if (span <= 0.0f)
        return 0.0f;
    return juce::jlimit(0.0f, 1.0f, 1.0f - (static_cast<float>(y) - 11.0f) / span);
}

// The bar runs from the middle of the travel to the value, in either direction, and min and max
// keep the top above the bottom. At the default size the middle is 47, so 0.75 gives 29 to 47,
// 0.25 gives 47 to 65, and 0.5 gives an empty bar.
std::pair<float, float> EqSlider::getBarSpan() const {
    const auto t = getTrackBounds();
    const float cy = static_cast<float>(t.getY() + 7 + (t.getHeight() - 14) / 2);
    const float ly = (1.0f - getValue()) * static_cast<float>(t.getHeight() - 14) + 11.0f;
    return {std::min(ly, cy), std::max(ly, cy)};
}

void EqSlider::paint(juce::Graphics& g) {
    const auto t = getTrackBounds().toFloat();
    g.setColour(juce::Colour(0xFF202020));
    g.fillRoundedRectangle(t.getX() + 5, t.getY() + 7, std::max(0.0f, t.getWidth() - 10),
                           std::max(0.0f, t.getHeight() - 14), (t.getWidth() - 10) / 2);
    // The second, lighter or darker fill is one pixel smaller on each side, so the first one stays
    // visible as a thin rim around the groove.
    g.setColour(juce::Colour(0xFF1C1C1C));
    g.fillRoundedRectangle(t.getX() + 6, t.getY() + 8, std::max(0.0f, t.getWidth() - 12),
                           std::max(0.0f, t.getHeight() - 16), (t.getWidth() - 12) / 2);
    const auto [top, bottom] = getBarSpan();
    g.setColour(fillColour);
    g.fillRect(juce::Rectangle<float>(t.getX() + 5, top, std::max(0.0f, t.getWidth() - 10), bottom - top));
}

// ---- ToggleRocker -------------------------------------------------------------------

ToggleRocker::ToggleRocker(theme::UiColourSchemes& s) : SchemeFollower(s) {
    follow();
    addAndMakeVisible(thumb);
    // Setting the size leads to resized() and so to updateThumb, which needs the real height to
    // centre the thumb.
    setSize(58, 32);
}

ToggleRocker::~ToggleRocker() { schemes.removeListener(this); }

void ToggleRocker::readScheme(const theme::UiColourScheme& scheme) {
    // The colour is baked in when an icon is loaded, so a new scheme means loading all four again.
    // "Active" goes with the side the thumb is on: the cross is active when the rocker is off, the
    // tick when it is on.
    crossInactiveIcon = icon(crossPath, scheme.getColour("lyr-rocker-icon--off-unchecked"));
    crossActiveIcon = icon(crossPath, scheme.getColour("lyr-rocker-icon--on-unchecked"));
    tickInactiveIcon = icon(tickPath, scheme.getColour("lyr-rocker-icon--off-checked"));
    tickActiveIcon = icon(tickPath, scheme.getColour("lyr-rocker-icon--on-checked"));
    trackColour = scheme.getColour("lyr-rocker-background");
    borderOffColour = scheme.getColour("lyr-rocker-border--off");
    borderOnColour = scheme.getColour("lyr-rocker-border--on");
    thumbGradient = scheme.getGradient("lyr-rocker-thumb");
    // Must follow the assignments above, because updateThumb copies the border colours and the
    // gradient into the thumb.
    updateThumb();
    repaint();
}

// Brings fill, outline and position of the thumb into line with the current state. It can be
// called at any time and as often as needed, since it derives everything afresh.
void ToggleRocker::updateThumb() {
    const auto outline = state ? borderOnColour : borderOffColour;
    if (state) {
        thumb.fillMode = 1;
        thumb.fillColour = juce::Colour(0xFF43A047);
    } else {
        thumb.fillMode = 2;
        thumb.fillGradient = thumbGradient;
    }
    thumb.repaint();
    if (outline != thumb.outlineColour) {
        thumb.outlineColour = outline;
        thumb.repaint();
    }
    // Centres the thumb on the 22 pixel track. At height 32 the track starts at 5 and y is -2;
    // with the thumb's 8 pixel margin the dot covers 6 to 26, one pixel inside the track. Across,
    // x -2 puts the dot at 6 to 26 and x 23 puts it at 31 to 51, again one pixel inside a track
    // that runs from 5 to 52.
    const int y = static_cast<int>((getHeight() - 22) * 0.5) - 7;
    thumb.setBounds(state ? 23 : -2, y, 36, 36);
}

void ToggleRocker::resized() { updateThumb(); }

void ToggleRocker::refresh() {
    // The base must run first so that state is up to date when updateThumb reads it; the two
    // methods below rely on the same order.
    ToggleButtonBase::refresh();
    updateThumb();
}

void ToggleRocker::valueChanged(float v) {
    ToggleButtonBase::valueChanged(v);
    updateThumb();
}

void ToggleRocker::parameterChanged(int index, float v) {
    ToggleButtonBase::parameterChanged(index, v);
    updateThumb();
}

void ToggleRocker::paint(juce::Graphics& g) {
    const float w = static_cast<float>(getWidth());
    const float top = (static_cast<float>(getHeight()) - 22.0f) * 0.5f;
    // Drawn one pixel larger all round than the track, so it shows as a dark rim.
    g.setColour(juce::Colour(0xFF181818));
    g.fillRoundedRectangle(4.0f, top - 1.0f, std::max(0.0f, w - 9.0f), 24.0f, 12.0f);
    g.setColour(trackColour);
    g.fillRoundedRectangle(5.0f, top, std::max(0.0f, w - 11.0f), 22.0f, 11.0f);
}

// The icons are drawn here and not in paint because the thumb is a child and would cover the one
// on its side. Their centres, x 16 and x 41, are the centres of the dot in its off and on
// positions.
void ToggleRocker::paintOverChildren(juce::Graphics& g) {
    const float y = (static_cast<float>(getHeight()) - 11.0f) * 0.5f;
    const juce::Rectangle<float> left(10.5f, y, 11.0f, 11.0f), right(35.5f, y, 11.0f, 11.0f);
    drawIconIn(g, state ? crossInactiveIcon.get() : crossActiveIcon.get(), left);
    drawIconIn(g, state ? tickActiveIcon.get() : tickInactiveIcon.get(), right);
}

// ---- DelayLinkButton ---------------------------------------------------------------

namespace {
// Indices of the left and right delay parameters. They must agree with the numbering used by the
// parameter reader and changer, or the link would copy the wrong values.
constexpr int kDelayLSyncTime = 76, kDelayLTime = 77, kDelayRSyncTime = 78, kDelayRTime = 79, kDelayLFdbk = 80,
              kDelayRFdbk = 81;
}

DelayLinkButton::DelayLinkButton(theme::UiColourSchemes& s) : ToggleRocker(s) {}

// Fills the cache of left and right values that makeAction works from. Without a reader the cached
// values stay as they were.
void DelayLinkButton::refresh() {
    if (parameterReader != nullptr) {
        leftTime = parameterReader->getValue(kDelayLTime);
        rightTime = parameterReader->getValue(kDelayRTime);
        leftSyncTime = parameterReader->getValue(kDelayLSyncTime);
        rightSyncTime = parameterReader->getValue(kDelayRSyncTime);
        leftFeedback = parameterReader->getValue(kDelayLFdbk);
        rightFeedback = parameterReader->getValue(kDelayRFdbk);
    }
    ToggleRocker::refresh();
}

// Keeps the cache current one parameter at a time, then passes every index on, since the rocker's
// own parameter comes through here too.
void DelayLinkButton::parameterChanged(int index, float v) {
    switch (index) {
    case kDelayLSyncTime: leftSyncTime = v; break;
    case kDelayLTime: leftTime = v; break;
    case kDelayRSyncTime: rightSyncTime = v; break;
    case kDelayRTime: rightTime = v; break;
    case kDelayLFdbk: leftFeedback = v; break;
    case kDelayRFdbk: rightFeedback = v; break;
    default: break;
    }
    ToggleRocker::parameterChanged(index, v);
}

// Switching the link on also copies the left time, sync time and feedback to the right side. With
// left time 0.3 and right time 0.7 the right time gets a change from 0.7 to 0.3, so the cached
// right value serves as the old one. Everything goes into one compound action together with the
// toggle itself. Switching the link off adds only the toggle, and the right side keeps its values.
std::shared_ptr<AbstractAction> DelayLinkButton::makeAction(int index, bool oldState, bool newState) {
    auto compound = std::make_shared<CompoundAction>();
    if (newState) {
        compound->add(makeParamChangeAction(parameterChanger, kDelayRTime, rightTime, leftTime));
        compound->add(makeParamChangeAction(parameterChanger, kDelayRSyncTime, rightSyncTime, leftSyncTime));
        compound->add(makeParamChangeAction(parameterChanger, kDelayRFdbk, rightFeedback, leftFeedback));
    }
    compound->add(ToggleButtonBase::makeAction(index, oldState, newState));
    return compound;
}

// ---- PowerButton -------------------------------------------------------------------

PowerButton::PowerButton(theme::UiColourSchemes& s) : SchemeFollower(s) {
    follow();
    setSize(20, 20);
}

PowerButton::~PowerButton() { schemes.removeListener(this); }

void PowerButton::readScheme(const theme::UiColourScheme& scheme) {
    const auto off = scheme.getColour("lyr-power-button--off");
    const auto on = scheme.getColour("lyr-power-button--on");
    // Rows are off and on; columns are normal, mouse over and pressed, each 8 steps brighter than
    // the one before. The icons below are loaded in the same order.
    const juce::Colour colours[2][3] = {{off, brighten(off, 8), brighten(off, 16)},
                                        {on, brighten(on, 8), brighten(on, 16)}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            iconColours[i][j] = colours[i][j];
    const juce::String path = "plugin/power.svg";
    offIcon = icon(path, colours[0][0]);
    offOverIcon = icon(path, colours[0][1]);
    offDownIcon = icon(path, colours[0][2]);
    onIcon = icon(path, colours[1][0]);
    onOverIcon = icon(path, colours[1][1]);
    onDownIcon = icon(path, colours[1][2]);
    repaint();
}

juce::Drawable* PowerButton::getCurrentIcon() const {
    // Pressed is tested before mouse over, because a pressed button normally has the mouse over it
    // as well.
    if (state)
        return isDown() ? onDownIcon.get() : isOver() ? onOverIcon.get() : onIcon.get();
    return isDown() ? offDownIcon.get() : isOver() ? offOverIcon.get() : offIcon.get();
}

void PowerButton::paint(juce::Graphics& g) {
    if (auto* d = getCurrentIcon()) {
        const juce::Rectangle<float> area(2.0f, 2.0f, std::max(0.0f, getWidth() - 4.0f),
                                          std::max(0.0f, getHeight() - 4.0f));
        d->drawWithin(g, area, juce::RectanglePlacement::fillDestination, 1.0f);
    }
}

// ---- OuterGroup, LabelBacker ------------------------------------------------

OuterGroup::OuterGroup(theme::UiColourSchemes& s) : SchemeFollower(s) { follow(); }

OuterGroup::~OuterGroup() {
    schemes.removeListener(this);
    // The group owns its children and deletes them, so they must be created with new and not be
    // owned by anything else. LabelBacker below follows the same rule.
    deleteAllChildren();
}

void OuterGroup::readScheme(const theme::UiColourScheme& scheme) {
    fillColour = scheme.getColour("lyr-outer-group");
    repaint();
}

void OuterGroup::paint(juce::Graphics& g) {
    g.setColour(fillColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 12.0f);
}

LabelBacker::LabelBacker(theme::UiColourSchemes& s) : SchemeFollower(s) { follow(); }

LabelBacker::~LabelBacker() {
    schemes.removeListener(this);
    deleteAllChildren();
}

void LabelBacker::readScheme(const theme::UiColourScheme& scheme) {
    fillColour = scheme.getColour("lyr-widget-background");
    repaint();
}

void LabelBacker::paint(juce::Graphics& g) {
    g.setColour(fillColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 9.0f);
}

// ---- Stripe -------------------------------------------------------------------

Stripe::Stripe(theme::UiColourSchemes& s) : SchemeFollower(s) {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    // The shape is cached as an image, so the repaint() in readScheme is what makes a new colour
    // visible.
    setBufferedToImage(true);
    follow();
}

void Stripe::readScheme(const theme::UiColourScheme& scheme) {
    fillColour = scheme.getColour("lyr-widget-background");
    repaint();
}

// A parallelogram with a slant of 5 pixels whatever its height: at 100 by 20 the corners are (5,
// 0), (100, 0), (95, 20) and (0, 20).
void Stripe::paint(juce::Graphics& g) {
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    juce::Path p;
    p.startNewSubPath(5.0f, 0.0f);
    p.lineTo(w, 0.0f);
    p.lineTo(w - 5.0f, h);
    p.lineTo(0.0f, h);
    p.closeSubPath();
    g.setColour(fillColour);
    g.fillPath(p);
}

// ---- Divider, VDivider -----------------------------------------------------------

Divider::Divider(theme::UiColourSchemes& s) : SchemeFollower(s) {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    follow();
}

void Divider::readScheme(const theme::UiColourScheme& scheme) {
    lineColour = scheme.getColour("lyr-divider");
    highlightColour = scheme.getColour("lyr-divider-highlight");
    repaint();
}

// The line takes the second row and the highlight the first, so the component must be at least 2
// pixels high for the line to show. A fully transparent highlight colour means the scheme has
// none.
void Divider::paint(juce::Graphics& g) {
    g.setColour(lineColour);
    g.fillRect(0, 1, getWidth(), 1);
    if (!highlightColour.isTransparent()) {
        g.setColour(highlightColour);
        g.fillRect(0, 0, getWidth(), 1);
    }
}

VDivider::VDivider(theme::UiColourSchemes& s) : SchemeFollower(s) {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    follow();
}

void VDivider::readScheme(const theme::UiColourScheme& scheme) {
    lineColour = scheme.getColour("lyr-divider");
    highlightColour = scheme.getColour("lyr-divider-highlight");
    repaint();
}

// The same as Divider turned on its side: the highlight takes column 0 and the line column 1, so
// it needs a width of at least 2.
void VDivider::paint(juce::Graphics& g) {
    g.setColour(lineColour);
    g.fillRect(1, 0, 1, getHeight());
    if (!highlightColour.isTransparent()) {
        g.setColour(highlightColour);
        g.fillRect(0, 0, 1, getHeight());
    }
}

// ---- fonts ---------------------------------------------------------------------------

namespace {

juce::Font packageFont(const char* name, float points, float kerning) {
    juce::Font font;
    try {
        font = FontHolder::getInstance()->getNamedFont(name);
    } catch (const std::exception&) {
    }
    font = font.withPointHeight(points);
    return kerning != 0.0f ? font.withExtraKerningFactor(kerning) : font;
}

} // namespace

namespace productfonts {
juce::Font section() {
    // Looked up on the first call and then kept for the life of the program, a fallback font
    // included, so the named fonts must be available before the first call. The same goes for the
    // two functions below.
    static const juce::Font font = packageFont("Oswald", 12.5f, 0.01f);
    return font;
}
juce::Font label() {
    static const juce::Font font = packageFont("Poppins-Medium", 10.0f, 0.0f);
    return font;
}
juce::Font value() {
    static const juce::Font font = packageFont("Poppins-Regular", 10.0f, -0.01f);
    return font;
}
} // namespace productfonts

// ---- LyrantRotary --------------------------------------------------------------------

LyrantRotary::Knob::Knob(LyrantRotary& o) : owner(o) { setInterceptsMouseClicks(false, false); }

// Maps 0..1 to an angle for cos and sin, with y growing downwards. 0.5 gives -pi/2, which points
// straight up; 0 and 1 lie 2.552544 radians (about 146 degrees) to the left and right of that.
float LyrantRotary::pointerAngle(float v) { return v * 5.105088f - 2.552544f - 1.5707964f; }

LyrantRotary::LyrantRotary(theme::UiColourSchemes& s, bool labelled) : SchemeFollower(s) {
    knobShadow.setShadowProperties(juce::DropShadow(juce::Colour(0xB0000000), 10, {5, 5}));
    knob.setComponentEffect(&knobShadow);
    follow();
    addAndMakeVisible(knob);
    if (labelled) {
        // The label, knob and value text are stacked: 14 + 64 + 14 = 92 pixels. The bounds are set
        // before setSize, because resized() places the knob from getKnobBounds().
        setLabelBounds({0, 0, 64, 14});
        setLabelFont(productfonts::label());
        setKnobBounds({0, 14, 64, 64});
        setValueTextBounds({0, 78, 64, 14});
        setValueTextFont(productfonts::value());
        setSize(68, 96);
    } else {
        setKnobBounds({0, 0, 64, 64});
        setValueTextBounds({0, 64, 64, 14});
        setValueTextFont(productfonts::value());
        setSize(68, 82);
    }
    // These colours are fixed: the text editor is dark on light under every scheme.
    setEditorCustomiser([](juce::TextEditor* editor) {
        editor->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFFDADDDC));
        editor->setColour(juce::TextEditor::textColourId, juce::Colour(0xFF404040));
        editor->setColour(juce::CaretComponent::caretColourId, juce::Colour(0xFF404040));
    });
}

LyrantRotary::~LyrantRotary() { schemes.removeListener(this); }

void LyrantRotary::readScheme(const theme::UiColourScheme& scheme) {
    setLabelColour(scheme.getColour("lyr-param-label"));
    setValueTextColour(scheme.getColour("lyr-param-value"));
    highlightColour = scheme.getColour("lyr-rotary-knob-highlight");
    notchColour = scheme.getColour("lyr-rotary-knob-notch");
    indentColour = scheme.getColour("lyr-rotary-knob-indent");
    recessColour = scheme.getColour("lyr-rotary-knob-recess");
    outlineGradient = scheme.getGradient("lyr-rotary-knob-outline");
    edgeGradient = scheme.getGradient("lyr-rotary-knob-edge");
    topGradient = scheme.getGradient("lyr-rotary-knob-top");
    recessHighlightGradient = scheme.getGradient("lyr-rotary-recess-highlight");
    repaint();
    // The knob paints from the colours and gradients held by its owner, so it has to be redrawn
    // along with it.
    knob.repaint();
}

// Copies the value into shownValue, which is what the knob's pointer is drawn from, and redraws
// the knob only if it changed. Calls that bring the same value cost no redraw of the knob and its
// shadow.
void LyrantRotary::trackValue() {
    if (getValue() == shownValue)
        return;
    shownValue = getValue();
    knob.repaint();
}

void LyrantRotary::resized() { knob.setBounds(getKnobBounds()); }

void LyrantRotary::refresh() {
    SDFRotary::refresh();
    trackValue();
}

void LyrantRotary::parameterChanged(int index, float v) {
    SDFRotary::parameterChanged(index, v);
    trackValue();
}

void LyrantRotary::valueChanged(float v) {
    SDFRotary::valueChanged(v);
    trackValue();
}

void LyrantRotary::paint(juce::Graphics& g) {
    const auto k = getKnobBounds().toFloat();
    const juce::Rectangle<float> ring(k.getX() + 2, k.getY() + 2, std::max(0.0f, k.getWidth() - 4),
                                      std::max(0.0f, k.getHeight() - 4));
    juce::Path marks;
    // Two short marks at the ends of the pointer's travel, each 0.05 radians either side of
    // 2.552544. Arc angles in a Path start at the top, so the quarter turn subtracted in
    // pointerAngle is not needed here. If the travel changes there, these angles must change too.
    marks.addCentredArc(ring.getCentreX(), ring.getCentreY(), ring.getWidth() / 2, ring.getHeight() / 2, 0.0f,
                        -2.6025441f, -2.5025442f, true);
    marks.addCentredArc(ring.getCentreX(), ring.getCentreY(), ring.getWidth() / 2, ring.getHeight() / 2, 0.0f,
                        2.5025442f, 2.6025441f, true);
    g.setColour(indentColour);
    g.strokePath(marks, juce::PathStrokeType(4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const juce::Rectangle<float> recess(k.getX() + 8, k.getY() + 8, std::max(0.0f, k.getWidth() - 16),
                                        std::max(0.0f, k.getHeight() - 16));
    g.setColour(recessColour);
    g.fillEllipse(recess);
    // The gradient is copied so that its end points can follow the current bounds while the stored
    // one stays as the scheme gave it.
    auto rim = recessHighlightGradient;
    rim.point1 = recess.getTopLeft();
    rim.point2 = recess.getBottomRight();
    g.setGradientFill(rim);
    g.drawEllipse(recess, 1.0f);

    // Comes last so that whatever the base draws lies over the recess and the marks.
    SDFRotary::paint(g);
}

// Three layers of shrinking size, drawn from the outside in: at 64 pixels the outline is 44
// across, the edge 42 and the face 36. Each gradient is a copy of the owner's with end points
// worked out from the knob's size.
void LyrantRotary::Knob::paint(juce::Graphics& g) {
    ++paints;
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const int iw = getWidth(), ih = getHeight();
    auto outline = owner.outlineGradient;
    outline.point1 = {0.0f, 0.0f};
    outline.point2 = {static_cast<float>(iw / 2), static_cast<float>(ih / 2)};
    g.setGradientFill(outline);
    g.drawEllipse(10.0f, 10.0f, std::max(0.0f, w - 20), std::max(0.0f, h - 20), 0.5f);

    auto edge = owner.edgeGradient;
    edge.point1 = {10.0f, 10.0f};
    edge.point2 = {10.0f + (w - 20), 10.0f + (h - 20)};
    g.setGradientFill(edge);
    g.fillEllipse(11.0f, 11.0f, std::max(0.0f, w - 22), std::max(0.0f, h - 22));

    auto top = owner.topGradient;
    top.point1 = {19.0f, 19.0f};
    top.point2 = {14.0f + (w - 28) - 10, 14.0f + (h - 28) - 10};
    g.setGradientFill(top);
    const juce::Rectangle<float> face(14.0f, 14.0f, std::max(0.0f, w - 28), std::max(0.0f, h - 28));
    g.fillEllipse(face);
    g.setColour(owner.highlightColour);
    g.drawEllipse(face, 0.5f);

    const float a = pointerAngle(owner.shownValue);
    // The centre, worked out in whole pixels: at 64 it is 23 + 18 / 2 = 32. The pointer runs from
    // 6 to 14 pixels out, so at value 0.5 it goes from (32, 26) to (32, 18). Its rounded end adds
    // 2 pixels and still stays within the face's radius of 18.
    const juce::Point<float> c(static_cast<float>(23 + (iw - 46) / 2), static_cast<float>(23 + (ih - 46) / 2));
    const juce::Point<float> dir(std::cos(a), std::sin(a));
    juce::Path pointer;
    pointer.startNewSubPath(c + dir * 6.0f);
    pointer.lineTo(c + dir * 14.0f);
    g.setColour(owner.notchColour);
    g.strokePath(pointer, juce::PathStrokeType(4.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));
}

// ---- LyrantMetroBox ------------------------------------------------------------------

LyrantMetroBox::LyrantMetroBox(theme::UiColourSchemes& s) : SchemeFollower(s) {
    follow();
    setSize(62, 22);
}

LyrantMetroBox::~LyrantMetroBox() { schemes.removeListener(this); }

void LyrantMetroBox::readScheme(const theme::UiColourScheme& scheme) {
    boxColour = scheme.getColour("lyr-widget-background");
    stepTextColour = scheme.getColour("lyr-param-value");
    repaint();
}

void LyrantMetroBox::paint(juce::Graphics& g) {
    g.setColour(boxColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 3.0f);
    // Without a reader or with a negative index there is no parameter to ask for a text, so only
    // the box is drawn.
    if (parameterReader != nullptr && firstIndex >= 0) {
        g.setColour(stepTextColour);
        g.setFont(productfonts::value());
        // 36 is JUCE's horizontal centring flag (4) plus its vertical one (32).
        g.drawText(parameterReader->getDisplayTextForStep(firstIndex, getStep()), getLocalBounds(),
                   juce::Justification(36), false);
    }
    MetroBox::paint(g);
}

// ---- LyrantVuMeter, labels -------------------------------------------------------------

LyrantVuMeter::LyrantVuMeter(PerFrame& frames, const engine::LevelRecord& record, theme::UiColourSchemes& s)
    : SDFVUMeter(frames, record), SchemeFollower(s) {
    follow();
}

LyrantVuMeter::~LyrantVuMeter() { schemes.removeListener(this); }

void LyrantVuMeter::readScheme(const theme::UiColourScheme& scheme) {
    // The bar colours are the same under every scheme: blue up to 0.56, then blending into red at
    // 0.8. Only the background is read from the scheme.
    setGradient(theme::makeGradient(false, {{0.0, juce::Colour(0xFF1B80BA)},
                                            {0.56, juce::Colour(0xFF1B80BA)},
                                            {0.8, juce::Colour(0xFFB83D3D)}}));
    setCornerSize(0.0f);
    setBackgroundColour(scheme.getColour("lyr-vu-background"));
    setClipColour(juce::Colour(0xFFB83D3D));
}

BigLabel::BigLabel(theme::UiColourSchemes& s, int flags) : MetroTextLabel(flags), SchemeFollower(s) {
    // The font does not depend on the scheme, so it is set once here, and readScheme changes only
    // the text colour.
    setFont(productfonts::section());
    follow();
}

BigLabel::~BigLabel() { schemes.removeListener(this); }

void BigLabel::readScheme(const theme::UiColourScheme& scheme) {
    setTextColour(scheme.getColour("lyr-section-label"));
}

SmallLabel::SmallLabel(theme::UiColourSchemes& s, int flags) : MetroTextLabel(flags), SchemeFollower(s) {
    setFont(productfonts::label());
    setJustification(juce::Justification(36));
    follow();
}

SmallLabel::~SmallLabel() { schemes.removeListener(this); }

void SmallLabel::readScheme(const theme::UiColourScheme& scheme) { setTextColour(scheme.getColour("lyr-param-label")); }
