// Number texts from outside (typed into a number box, set by a screen reader) before the
// framework's number reader sees them: its exponent sum is an int, which a long exponent
// overflows (undefined behaviour, and in practice a huge number read as zero or the reverse).

#include "core/ParameterClasses.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "tests/support/HostParameterCounts.h"
#include "tests/support/MessagePump.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

TEST (BoundedNumberText, OnlyExponentsLongerThanADoubleNeedsAreCut)
{
    struct Case { juce::String text, bounded; double leading; };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "1e2147483648", "1e999999", inf },
        { "1E+9999999999", "1E+999999", inf },
        { "-1e9999999999", "-1e999999", -inf },
        { "1e-2147483648", "1e-999999", 0.0 },
        // Leading zeros are no digits of the exponent: the reader skips them itself.
        { "12e0000000000000001", "12e0000000000000001", 120.0 },
        { "3e-00000000000000000000000002", "3e-00000000000000000000000002", 0.03 },
        { "1e0000001234567", "1e999999", inf },
        { "2.5e123456", "2.5e123456", inf },
        // Every exponent in the text, wherever it stands; the rest is kept as it is.
        { "Tie e00 1e0000012345678 x", "Tie e00 1e999999 x", 0.0 },
        { "7 Hz, 1e-1234567 and 5E99999999", "7 Hz, 1e-999999 and 5E999999", 7.0 },
        { "e", "e", 0.0 },
        { "1e-", "1e-", 1.0 },
        { "1e+x", "1e+x", 1.0 },
        { "", "", 0.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto bounded = quirn::boundedNumberText (c.text);
        EXPECT_EQ (bounded, c.bounded);
        EXPECT_EQ (quirn::leadingDouble (c.text), c.leading);
        if (bounded == c.text)
        {
            EXPECT_EQ (bounded.getCharPointer().getAddress(), c.text.getCharPointer().getAddress()) << "copied for nothing";
        }
    }

    // A mantissa of thousands of digits moves the exponent by as many: the bound leaves room.
    const auto zeros = juce::String::repeatedString ("0", 20000);
    EXPECT_EQ (quirn::leadingDouble ("1" + zeros + "e-1234567890"), 0.0);
    EXPECT_EQ (quirn::leadingDouble ("1" + zeros + "e-20002"), 1.0e-2);
}

//==================================================================================================
struct TypedNumberBoxTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();
    std::unique_ptr<Editor> editor;
    quirntest::HostParameterCounts host;

    void SetUp() override
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        quirntest::pump();
        processor->addListener (&host);
    }

    void TearDown() override
    {
        processor->removeListener (&host);
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        quirntest::pump();
        processor.reset();
        quirntest::pump();
    }
};

TEST_F (TypedNumberBoxTest, TypedTextsLandClampedAndNonNumbersChangeNothing)
{
    auto& box = *editor->swingBox;   // 0..100, bound to "swing"
    box.setBounds (0, 0, 60, 24);
    const int swing = processor->parameters.getParameter ("swing")->getParameterIndex();

    struct Case { juce::String typed; float expected; };
    constexpr float unchanged = 50.0f;
    const Case cases[] = {
        // Exponents the framework's reader overflowed on: beyond a double's range, or to zero.
        { "1e2147483648", unchanged },
        { "-1e9999999999", unchanged },
        { "1e-2147483648", 0.0f },
        { "-1e-99999999999999", 0.0f },
        { "12e0000000000000001", 100.0f },
        { "4200e-000000000000000000002", 42.0f },
        { "3e00", 3.0f },
        // Beyond a double's range with a short exponent, or with a long mantissa.
        { "1e400", unchanged },
        { "1" + juce::String::repeatedString ("0", 400), unchanged },
        { "0." + juce::String::repeatedString ("0", 400) + "1", 0.0f },
        { "1e308", 100.0f },
        // Not-a-number and the infinities spelled out: no clamp puts them in the range.
        { "nan", unchanged },
        { "-NaN", unchanged },
        { "inf", unchanged },
        { "-Infinity", unchanged },
        // Ordinary texts, as before.
        { "-20", 0.0f },
        { "75", 75.0f },
        { "abc", 0.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 40));
        box.slider.setValue (50.0, juce::sendNotificationSync);
        quirntest::pump();
        host.clear();

        ASSERT_TRUE (box.keyPressed (juce::KeyPress ('1', 0, '1')));
        ASSERT_TRUE (box.editor.isVisible());
        box.editor.setText (c.typed);
        box.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        quirntest::pump();   // the text editor posts its return key

        EXPECT_FALSE (box.editor.isVisible());
        EXPECT_FLOAT_EQ ((float) box.slider.getValue(), c.expected);
        EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("swing")->load(), c.expected);
        EXPECT_EQ (host.begins[swing], c.expected == unchanged ? 0 : 1);
        EXPECT_EQ (host.ends[swing], host.begins[swing]);
    }
}
} // namespace
