#include <gtest/gtest.h>

#include "canvas/scroll_bars.h"

TEST(ScrollBars, EachDirectionGetsABarWhenTheViewDoesNotFitBesideTheOther) {
    const Point full{1000, 700}, reduced{972, 672};
    struct Case {
        Point view;
        ScrollBars expected;
    };
    const Case cases[] = {
        {{1000, 700}, {false, false}},  // fits exactly
        {{1001, 600}, {true, false}},
        {{900, 701}, {false, true}},
        {{1001, 690}, {true, true}},   // the horizontal bar leaves too little height
        {{980, 701}, {true, true}},    // the vertical bar leaves too little width
        {{980, 690}, {false, false}},  // fits without bars, though not beside them
        {{5000, 5000}, {true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollBarsFor(c.view, full, reduced), c.expected) << c.view.X << "x" << c.view.Y;
}
